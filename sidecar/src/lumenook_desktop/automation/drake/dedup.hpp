#pragma once
// Moving between the instances of a multi-record screen that has no record list: Drake creates the
// next record in the same window when its next-instance control is pressed, so instance i is reached
// by one press from instance i - 1. The older `dedup` block of a screen is served by the record-list
// strategies instead (through the effective record list); this walk never chooses a record.
// Threading: the run's automation thread; the press waits SETTLE on the desktop's Clock. None raises.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::dedup {

inline constexpr double SETTLE = 0.3;
inline constexpr int NEXT_INSTANCE_DEPTH = 10;

// Position 0, or no locator: nothing to do. A later position presses the next-instance control with the
// mouse (posted to Drake's window at the control's centre). Errors: "Could not find control
// '{automation_id}'", "Could not press control '{automation_id}': {reason}".
std::pair<bool, std::optional<std::string>> resolve_instance(const DrakeDesktop& desktop, const Element& form_window,
                                                             const std::optional<contracts::DesktopDedupConfig>& dedup,
                                                             const std::optional<std::string>& match_value,
                                                             int index,
                                                             const std::optional<contracts::DesktopLocator>& next_instance);

}  // namespace lumenook_desktop::automation::drake::dedup

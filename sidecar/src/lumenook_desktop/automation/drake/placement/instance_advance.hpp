#pragma once
// Stepping a detail form to Drake's next record with the screen's next-instance control. Next-instance
// only cycles through existing records; pressed after the last one Drake does nothing, re-shows the
// same window, or closes the detail and raises the Existing Forms List picker with "Create New
// Record" preselected, sometimes well after the press. The outcomes are told apart by polling for
// the surface that results; when nothing changed the screen is closed and opened again, which with a
// record saved makes Drake offer the picker, where a new record is made (reusing a blank row first).
//
// The press is posted to Drake's window at the control's centre (no real input). Threading: the run's automation
// thread; waits on the desktop's Clock.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

inline constexpr int NEXT_INSTANCE_DEPTH = 10;
inline constexpr double NEXT_INSTANCE_SETTLE_SECONDS = 0.3;

struct AdvanceOutcome {
    // The detail form live now: the new record when advanced, else wherever the attempt left Drake;
    // nothing means the old window is gone and no live one is known (nothing may touch it).
    MaybeElement window{};
    // True only when `window` holds another record than the one passed in.
    bool advanced = false;
    std::optional<std::string> error{};
};

AdvanceOutcome advance_detail_instance(const FormRunContext& context, const Element& detail_window,
                                       const contracts::DesktopScreen& screen,
                                       const contracts::DesktopRecordListConfig& list);

}  // namespace lumenook_desktop::automation::drake::placement

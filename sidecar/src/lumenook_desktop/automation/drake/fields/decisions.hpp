#pragma once
// Judging values without touching the screen, beyond the one read the skip rule makes: whether a
// control's content should stop a write, and whether a text box's read-back counts as committed.
#include <optional>
#include <set>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline const std::set<std::string> FORCE_COMMIT_MAPPING_IDS = {"pin.ero_pin"};

bool _should_skip_field(const Element& control, const std::string& control_type, bool override_if_filled,
                        const std::optional<std::string>& desired);
bool _zero_amount_awaits_figure(const std::string& current, const std::string& desired);
bool _edit_write_committed_for(const std::string& read_back, const std::optional<std::string>& desired);

}  // namespace lumenook_desktop::automation::drake::fields

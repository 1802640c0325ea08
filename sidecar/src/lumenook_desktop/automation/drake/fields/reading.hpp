#pragma once
// What a Drake control shows right now, per control type, and the identity fields of an open detail
// form read for the record matchers. Every read falls back instead of failing: an unreadable control
// reads as empty text, "unchecked" or not selected, which makes the skip rule write and the commit
// rule report the write as not landed.
//
// The reads are UI Automation calls on the caller's thread (the writers call them inside their timed
// call); nothing here keeps state. Values are never logged, only mapping ids and AutomationIds.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::fields::reading {

// An input mask with nothing typed into it: only blanks, underscores, slashes, backslashes, points
// and hyphens. (Distinct from the value rules' identifier mask and the highlight reading's set.)
inline constexpr std::string_view MASK_ONLY_RE = R"(^[\s_/\\.-]*$)";
inline constexpr int UIA_VALUE_PROPERTY_ID = 30045;

// State words of the read-back.
inline constexpr std::string_view CHECKED = "checked";
inline constexpr std::string_view UNCHECKED = "unchecked";
inline constexpr std::string_view SELECTED = "selected";
inline constexpr std::string_view UNSELECTED = "unselected";

// "CheckBox": "checked"/"unchecked"; "RadioButton": "selected"/"unselected"; "ComboBox": its display
// text; anything else ("Edit", "Spinner"): the text box's text.
std::string read_field_value(const MaybeElement& control, std::string_view control_type);

// True for empty, blank or mask-only text (MASK_ONLY_RE after trimming).
bool is_mask_only(std::string_view text);
// More than blanks and mask characters.
bool field_has_meaningful_data(std::string_view text);

// The Value property read straight from the element (an empty value is an answer), else the control's
// window text, else "".
std::string edit_value(const MaybeElement& control);
// edit_value; when that is blank, the window text; "" on failure.
std::string combo_text(const MaybeElement& control);
// The selection-item state, else the toggle state (not off), else false.
bool control_is_selected(const MaybeElement& control);

// The read-back of the screen's control for `mapping_id` under `window` (found by its AutomationId
// with the three-tier lookup, walk depth 10), or nothing when the screen has no control for the id or
// the control is not found.
std::optional<std::string> read_mapped_field_value(const MaybeElement& window, const contracts::DesktopScreen& screen,
                                                   const std::string& mapping_id);
// The same for each id in order, keeping only the ids whose control was found: a missing entry means
// "control not found", an empty text means "found, empty".
std::map<std::string, std::string> read_identity_field_values(const MaybeElement& window,
                                                              const contracts::DesktopScreen& screen,
                                                              const std::vector<std::string>& mapping_ids);

}  // namespace lumenook_desktop::automation::drake::fields::reading

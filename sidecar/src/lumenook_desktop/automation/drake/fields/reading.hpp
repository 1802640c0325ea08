#pragma once
// What a Drake control shows right now, by control type: a check box "checked"/"unchecked", a radio
// button "selected"/"unselected", anything else its text. No read raises: an unreadable control reads
// as empty text, "unchecked" or false.
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::fields {

std::string read_field_value(const Element& control, const std::string& control_type);
// The Value property (30045), else the control's own text.
std::string _edit_value(const Element& control);
std::string _combo_text(const Element& control);
// SelectionItem state, else the toggle state, else false.
bool _control_is_selected(const Element& control);
// Empty, blanks, or only underscores, slashes, backslashes, points and hyphens.
bool _is_mask_only(const std::string& text);
bool field_has_meaningful_data(const std::string& text);

}  // namespace lumenook_desktop::automation::drake::fields

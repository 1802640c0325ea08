#include "lumenook_desktop/automation/drake/fields/reading.hpp"

#include <regex>

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
std::string own_text(const Element& control) {
    try {
        return control.raw ? control.raw->CurrentName() : std::string{};
    } catch (const uia::ComError&) {
        return {};
    }
}
}  // namespace

std::string _edit_value(const Element& control) {
    if (!control.raw) return {};
    try {
        const auto value = control.raw->GetCurrentPropertyValue(uia::UIA_ValueValuePropertyId);
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
    } catch (const uia::ComError&) {
    }
    return own_text(control);
}

std::string _combo_text(const Element& control) {
    auto text = _edit_value(control);
    return trim(text).empty() ? own_text(control) : text;
}

bool _control_is_selected(const Element& control) {
    if (!control.raw) return false;
    try {
        if (auto item = uia::cached_or_current_pattern_as<uia::SelectionItemPattern>(*control.raw))
            return item->CurrentIsSelected();
    } catch (const uia::ComError&) {
    }
    try {
        if (auto toggle = uia::cached_or_current_pattern_as<uia::TogglePattern>(*control.raw))
            return toggle->CurrentToggleState() != uia::ToggleState::Off;
    } catch (const uia::ComError&) {
    }
    return false;
}

std::string read_field_value(const Element& control, const std::string& control_type) {
    if (control_type == "CheckBox") {
        try {
            auto toggle = control.raw ? uia::cached_or_current_pattern_as<uia::TogglePattern>(*control.raw) : nullptr;
            return toggle && toggle->CurrentToggleState() != uia::ToggleState::Off ? "checked" : "unchecked";
        } catch (const uia::ComError&) {
            return "unchecked";
        }
    }
    if (control_type == "RadioButton") return _control_is_selected(control) ? "selected" : "unselected";
    if (control_type == "ComboBox") return _combo_text(control);
    return _edit_value(control);
}

bool _is_mask_only(const std::string& text) {
    static const std::regex MASK_ONLY_RE(R"(^[\s_/\\.-]*$)");
    const auto t = trim(text);
    return t.empty() || std::regex_match(t, MASK_ONLY_RE);
}

bool field_has_meaningful_data(const std::string& text) { return !_is_mask_only(text); }

}  // namespace lumenook_desktop::automation::drake::fields

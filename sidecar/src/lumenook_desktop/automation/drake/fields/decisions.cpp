#include "lumenook_desktop/automation/drake/fields/decisions.hpp"

#include <regex>

#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/fields/toggles.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
std::optional<double> amount(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '$' && c != ',') t += c;
    static const std::regex AMOUNT_RE(R"(^-?\d+(\.\d+)?$)");
    if (!std::regex_match(t, AMOUNT_RE)) return std::nullopt;
    return std::stod(t);
}
}  // namespace

bool _zero_amount_awaits_figure(const std::string& current, const std::string& desired) {
    const auto now = amount(current);
    const auto want = amount(desired);
    return now && *now == 0.0 && want && *want != 0.0;
}

bool _should_skip_field(const Element& control, const std::string& control_type, bool override_if_filled,
                        const std::optional<std::string>& desired) {
    if (override_if_filled) return false;
    if (control_type == "CheckBox" && desired) return _control_is_selected(control) == checkbox_wanted(*desired);
    if (control_type == "RadioButton" && desired) return !radio_wanted(*desired) || _control_is_selected(control);
    const auto current = read_field_value(control, control_type);
    if (control_type == "Edit" && desired && _zero_amount_awaits_figure(current, *desired)) return false;
    return field_has_meaningful_data(current);
}

bool _edit_write_committed_for(const std::string& read_back, const std::optional<std::string>& desired) {
    if (!desired || !field_has_meaningful_data(*desired)) return !field_has_meaningful_data(read_back);
    return field_has_meaningful_data(read_back);
}

}  // namespace lumenook_desktop::automation::drake::fields

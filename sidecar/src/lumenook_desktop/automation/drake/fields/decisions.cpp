#include "lumenook_desktop/automation/drake/fields/decisions.hpp"

#include <algorithm>
#include <array>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/fields/reading.hpp"

namespace lumenook_desktop::automation::drake::fields::decisions {

namespace text = lumenook::common::text;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> words) {
    if (!value) return false;
    const auto word = text::to_lowercase(text::trim_white_space(*value));
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

bool desired_checked(const std::optional<std::string>& v) { return one_of(v, {"1", "y", "yes", "true", "checked"}); }
bool desired_selected(const std::optional<std::string>& v) {
    return one_of(v, {"1", "y", "yes", "true", "checked", "selected"});
}

namespace {

bool is_zero(const value_match::Decimal& d) { return d.integer == "0" && d.fraction.empty(); }

// The skip rule; `read_back` receives the control's read-back when the rule read it.
bool skip_rule(const MaybeElement& control, std::string_view control_type, bool override_if_filled,
               const std::optional<std::string>& desired, std::optional<std::string>& read_back) {
    if (override_if_filled) return false;
    if (control_type == "CheckBox" && desired) return reading::control_is_selected(control) == desired_checked(desired);
    if (control_type == "RadioButton" && desired) {
        // A radio button is never cleared: one that should not be selected is left alone.
        if (!desired_selected(desired)) return true;
        return reading::control_is_selected(control);
    }
    read_back = reading::read_field_value(control, control_type);
    if (control_type == "Edit" && zero_amount_awaits_figure(*read_back, desired)) return false;
    return reading::field_has_meaningful_data(*read_back);
}

}  // namespace

bool is_compact_date(std::string_view value) {
    return value.size() == 8 && std::all_of(value.begin(), value.end(), is_digit);
}

bool forces_commit(std::string_view mapping_id) {
    return std::find(std::begin(FORCE_COMMIT_MAPPING_IDS), std::end(FORCE_COMMIT_MAPPING_IDS), mapping_id) !=
           std::end(FORCE_COMMIT_MAPPING_IDS);
}

const char* decision_name(FieldWriteDecision decision) {
    switch (decision) {
        case FieldWriteDecision::WRITE: return "WRITE";
        case FieldWriteDecision::SKIP_ALREADY_CORRECT: return "SKIP_ALREADY_CORRECT";
        case FieldWriteDecision::SKIP_CONFLICTING: return "SKIP_CONFLICTING";
    }
    return "WRITE";
}

bool should_skip_field(const MaybeElement& control, std::string_view control_type, bool override_if_filled,
                       const std::optional<std::string>& desired) {
    std::optional<std::string> read_back;
    return skip_rule(control, control_type, override_if_filled, desired, read_back);
}

FieldWriteDecision classify_field_write(const MaybeElement& control, std::string_view control_type,
                                        bool override_if_filled, const std::optional<std::string>& desired) {
    std::optional<std::string> read_back;
    if (!skip_rule(control, control_type, override_if_filled, desired, read_back)) return FieldWriteDecision::WRITE;
    if (control_type != "Edit" || !desired) return FieldWriteDecision::SKIP_ALREADY_CORRECT;
    // The skip rule has just read the text box; its read-back is the one judged.
    const auto current = read_back ? *read_back : reading::read_field_value(control, control_type);
    if (value_match::values_match_for_pull_forward(current, desired) || digits_match(current, *desired))
        return FieldWriteDecision::SKIP_ALREADY_CORRECT;
    return FieldWriteDecision::SKIP_CONFLICTING;
}

bool digits_match(std::string_view live, std::string_view desired) {
    std::string a;
    std::string b;
    for (char c : live)
        if (is_digit(c)) a += c;
    for (char c : desired)
        if (is_digit(c)) b += c;
    return !a.empty() && a == b;
}

std::optional<value_match::Decimal> amount(std::string_view s) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto start = pos;
        const char32_t c = text::next_code_point(s, pos);
        if (c == U'$' || c == U',' || text::is_white_space(c)) continue;
        kept.append(s.substr(start, pos - start));
    }
    // AMOUNT_RE: an optional minus, digits, and an optional point followed by digits.
    std::string_view rest = kept;
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    const auto point = rest.find('.');
    const auto whole = rest.substr(0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    if (whole.empty() || !std::all_of(whole.begin(), whole.end(), is_digit)) return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), is_digit)))
        return std::nullopt;
    return value_match::parse_decimal(kept);
}

bool zero_amount_awaits_figure(std::string_view current, const std::optional<std::string>& desired) {
    const auto now = amount(current);
    if (!now || !is_zero(*now) || !desired) return false;
    const auto wanted = amount(*desired);
    return wanted && !is_zero(*wanted);
}

bool edit_write_committed_for(std::string_view read_back, const std::optional<std::string>& desired) {
    const bool clear = !desired || text::trim_white_space(*desired).empty();
    const bool has_data = reading::field_has_meaningful_data(read_back);
    return clear ? !has_data : has_data;
}

bool edit_write_committed(std::string_view read_back) { return reading::field_has_meaningful_data(read_back); }

}  // namespace lumenook_desktop::automation::drake::fields::decisions

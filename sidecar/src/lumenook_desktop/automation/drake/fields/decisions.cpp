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
                       const std::optional<std::string>& desired, std::optional<std::string>* shown) {
    std::optional<std::string> read_back;
    const bool skip = skip_rule(control, control_type, override_if_filled, desired, read_back);
    if (shown) *shown = read_back;
    return skip;
}

FieldWriteDecision classify_field_write(const MaybeElement& control, std::string_view control_type,
                                        bool override_if_filled, const std::optional<std::string>& desired,
                                        std::optional<std::string>* shown) {
    std::optional<std::string> read_back;
    const bool skip = skip_rule(control, control_type, override_if_filled, desired, read_back);
    if (shown) *shown = read_back;
    if (!skip) return FieldWriteDecision::WRITE;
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

namespace {

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int month, int year) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

std::string two_digits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// "08/11/2017" -> {"08", "11", "2017"}: three groups of digits between one kind of separator.
std::optional<std::array<std::string_view, 3>> date_groups(std::string_view s) {
    const auto at = s.find_first_of("/-.");
    if (at == std::string_view::npos) return std::nullopt;
    const char separator = s[at];
    std::array<std::string_view, 3> groups;
    std::size_t from = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto end = i + 1 < groups.size() ? s.find(separator, from) : s.size();
        if (end == std::string_view::npos) return std::nullopt;
        groups[i] = s.substr(from, end - from);
        if (!all_digits(groups[i])) return std::nullopt;
        from = end + 1;
    }
    return groups;
}

// Trimmed, every run of blanks one blank, case-folded.
std::string comparable_text(std::string_view s) {
    std::string out;
    bool blank = false;
    const auto trimmed = text::trim_white_space(s);
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const auto start = pos;
        const char32_t c = text::next_code_point(trimmed, pos);
        if (text::is_white_space(c)) {
            blank = true;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out.append(trimmed.substr(start, pos - start));
    }
    return lumenook::common::case_fold(out);
}

// The digits of a text made only of digits and the marks Drake groups them with; nothing otherwise.
std::optional<std::string> grouped_digits(std::string_view s) {
    std::string digits;
    for (char c : text::trim_white_space(s)) {
        if (is_digit(c)) {
            digits += c;
        } else if (std::string_view("-/ ()").find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<std::string> date_entry_form(std::string_view value) {
    const auto s = text::trim_white_space(value);
    std::string_view month;
    std::string_view day;
    std::string_view year;
    if (s.size() == 8 && all_digits(s)) {
        month = s.substr(0, 2);
        day = s.substr(2, 2);
        year = s.substr(4);
    } else {
        const auto groups = date_groups(s);
        if (!groups) return std::nullopt;
        const auto& [a, b, c] = *groups;
        if (a.size() == 4) {
            year = a;
            month = b;
            day = c;
        } else {
            month = a;
            day = b;
            year = c;
        }
        if (month.size() > 2 || day.size() > 2) return std::nullopt;
    }
    if (year.size() != 4 || year.front() == '0') return std::nullopt;
    const int m = number(month);
    const int d = number(day);
    const int y = number(year);
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(m, y)) return std::nullopt;
    return two_digits(m) + two_digits(d) + std::string(year);
}

bool shows_date_box(std::string_view shown) {
    const auto s = text::trim_white_space(shown);
    if (s == "__/__/____") return true;
    const auto groups = date_groups(s);
    return groups && (*groups)[0].size() == 2 && (*groups)[1].size() == 2 && (*groups)[2].size() == 4;
}

bool shows_committed_value(std::string_view read_back, std::string_view written) {
    const auto shown = comparable_text(read_back);
    if (shown.empty()) return false;
    if (shown == comparable_text(written)) return true;
    const auto shown_digits = grouped_digits(read_back);
    if (shown_digits && shown_digits == grouped_digits(written)) return true;
    const auto shown_amount = amount(read_back);
    const auto written_amount = amount(written);
    return shown_amount && written_amount &&
           value_match::round_to_whole_dollars(*shown_amount) == value_match::round_to_whole_dollars(*written_amount);
}

bool edit_write_committed_for(std::string_view read_back, const std::optional<std::string>& desired) {
    const bool clear = !desired || reading::is_mask_only(*desired);
    if (clear) return !reading::field_has_meaningful_data(read_back);
    return shows_committed_value(read_back, *desired);
}

bool edit_write_committed(std::string_view read_back) { return reading::field_has_meaningful_data(read_back); }

}  // namespace lumenook_desktop::automation::drake::fields::decisions

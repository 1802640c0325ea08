#include "lumenook_desktop/automation/drake/value_match.hpp"

#include <algorithm>
#include <vector>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/entity_abbreviations.hpp"
#include "lumenook_desktop/automation/drake/entity_name_normaliser.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::value_match {

namespace text = lumenook::common::text;

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.value_match"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(std::string_view s) { return std::string(text::trim_white_space(s)); }

std::string upper(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) text::append_uppercase(out, text::next_code_point(s, pos));
    return out;
}

std::string digits_of(std::string_view s) {
    std::string out;
    for (char c : s)
        if (is_digit(c)) out += c;
    return out;
}

// The value's characters, each as its UTF-8 text.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto start = pos;
        text::next_code_point(s, pos);
        out.emplace_back(s.substr(start, pos - start));
    }
    return out;
}

bool is_mask(std::string_view ch) {
    return std::find(MASK_CHARACTERS.begin(), MASK_CHARACTERS.end(), ch) != MASK_CHARACTERS.end();
}

bool holds_mask(std::string_view s) {
    const auto chars = characters(s);
    return std::any_of(chars.begin(), chars.end(), [](const std::string& c) { return is_mask(c); });
}

// Non-empty, and its only letter, if any, is X: a description with other letters is prose.
bool looks_masked(std::string_view s) {
    if (s.empty()) return false;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t c = text::next_code_point(s, pos);
        if (text::is_alphabetic(c) && c != U'X') return false;
    }
    return true;
}

std::string shape(std::string_view s) { return "len=" + std::to_string(text::decode_utf8(s).size()); }

std::string without_money_marks(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto start = pos;
        const char32_t c = text::next_code_point(s, pos);
        if (c == U',' || c == U'$' || c == U'(' || c == U')' || text::is_white_space(c)) continue;
        out.append(s.substr(start, pos - start));
    }
    return out;
}

std::string collapse_white_space(std::string_view s) {
    std::string out;
    bool in_space = false;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto start = pos;
        const char32_t c = text::next_code_point(s, pos);
        if (text::is_white_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.empty()) out += ' ';
        in_space = false;
        out.append(s.substr(start, pos - start));
    }
    return out;
}

std::string lower(std::string_view s) { return text::to_lowercase(s); }

std::string increment(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view s) {
    Decimal d;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        d.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto point = s.find('.');
    const auto whole = s.substr(0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!std::all_of(whole.begin(), whole.end(), is_digit) || !std::all_of(fraction.begin(), fraction.end(), is_digit))
        return std::nullopt;
    const auto first = whole.find_first_not_of('0');
    d.integer = first == std::string_view::npos ? "0" : std::string(whole.substr(first));
    const auto last = fraction.find_last_not_of('0');
    d.fraction = last == std::string_view::npos ? std::string{} : std::string(fraction.substr(0, last + 1));
    if (d.integer == "0" && d.fraction.empty()) d.negative = false;  // -0 is 0
    return d;
}

Decimal round_to_whole_dollars(const Decimal& value) {
    Decimal out{.negative = value.negative, .integer = value.integer, .fraction = {}};
    if (!value.fraction.empty() && value.fraction.front() >= '5') out.integer = increment(out.integer);
    if (out.integer == "0") out.negative = false;
    return out;
}

std::string normalize_match_value(const std::optional<std::string>& value, const Normalisation& normalize) {
    if (!value) return {};
    const auto t = trimmed(*value);
    if (normalize == NORMALIZE_NAME) return lower(entity_abbreviations::canonicalize_entity_name(t));
    if (normalize == NORMALIZE_DATE || normalize == NORMALIZE_EIN) return digits_of(t);
    return lower(t);
}

Normalisation normalize_strategy_for_field(std::string_view mapping_id, bool is_verify, const Normalisation& match_normalize,
                                           const Normalisation& verify_normalize) {
    const auto id = lower(mapping_id);
    const auto dot = id.rfind('.');
    const auto last_segment = dot == std::string::npos ? id : id.substr(dot + 1);
    bool person_word = false;
    for (std::size_t start = 0; start <= last_segment.size();) {
        const auto end = std::min(last_segment.find('_', start), last_segment.size());
        const auto word = std::string_view(last_segment).substr(start, end - start);
        person_word = person_word || std::find(PERSON_IDENTIFIER_WORDS.begin(), PERSON_IDENTIFIER_WORDS.end(), word) !=
                                         PERSON_IDENTIFIER_WORDS.end();
        start = end + 1;
    }
    if (id.find("ein") != std::string::npos || id.ends_with(".fed_id") || person_word) return std::string(NORMALIZE_EIN);
    if (id.ends_with("_name") || id.ends_with(".name")) return std::string(NORMALIZE_NAME);
    if (id.find("date") != std::string::npos || id.ends_with("_sold") || id.ends_with("_acquired"))
        return std::string(NORMALIZE_DATE);
    if (is_verify) return verify_normalize ? verify_normalize : match_normalize;
    return match_normalize;
}

bool values_match(const std::optional<std::string>& live, const std::optional<std::string>& payload,
                  const Normalisation& normalize) {
    if (normalize_match_value(live, normalize) == normalize_match_value(payload, normalize)) return true;
    if (normalize == NORMALIZE_NAME && entity_name_normaliser::entity_name_agreement(live, payload)) return true;
    return values_match_for_pull_forward(live.value_or(""), payload.value_or(""));
}

bool values_match_for_pull_forward(const std::optional<std::string>& form, const std::optional<std::string>& document) {
    const auto a = upper(trimmed(form.value_or("")));
    const auto b = upper(trimmed(document.value_or("")));
    if (const auto by_id = private_id_match(a, b)) return *by_id;

    const auto left = parse_decimal(without_money_marks(a));
    const auto right = parse_decimal(without_money_marks(b));
    if (left && right) return round_to_whole_dollars(*left) == round_to_whole_dollars(*right);
    log.debug("values_match_for_pull_forward: non-numeric comparison form={} ocr={}", shape(a), shape(b));

    // Drake cuts a stored name at the field's length and may keep double blanks.
    if (a.empty() || b.empty()) return false;
    const auto x = collapse_white_space(a);
    const auto y = collapse_white_space(b);
    const auto& shorter = text::decode_utf8(x).size() <= text::decode_utf8(y).size() ? x : y;
    const auto& longer = &shorter == &x ? y : x;
    return longer.find(shorter) != std::string::npos;
}

std::optional<bool> private_id_match(std::string_view a, std::string_view b) {
    const bool masking = (holds_mask(a) || holds_mask(b)) && looks_masked(a) && looks_masked(b);
    const auto da = digits_of(a);
    const auto db = digits_of(b);
    const bool partial = (da.size() == FULL_ID_DIGIT_COUNT && db.size() == PARTIAL_ID_DIGIT_COUNT) ||
                         (da.size() == PARTIAL_ID_DIGIT_COUNT && db.size() == FULL_ID_DIGIT_COUNT);
    if (!masking && !partial) return std::nullopt;
    const auto visible = [](std::string_view s) {
        std::vector<std::string> kept;
        for (auto& c : characters(s))
            if ((c.size() == 1 && is_digit(c[0])) || is_mask(c)) kept.push_back(std::move(c));
        return kept;
    };
    const auto va = visible(a);
    const auto vb = visible(b);
    std::size_t agreeing = 0;
    for (std::size_t i = 0; i < std::min(va.size(), vb.size()); ++i) {
        const auto& ca = va[va.size() - 1 - i];
        const auto& cb = vb[vb.size() - 1 - i];
        const bool both_digits = ca.size() == 1 && is_digit(ca[0]) && cb.size() == 1 && is_digit(cb[0]);
        if (!both_digits) continue;
        if (ca != cb) return false;
        ++agreeing;
    }
    if (agreeing >= PARTIAL_ID_DIGIT_COUNT) return true;
    return std::nullopt;
}

bool is_placeholder_identifier(const std::optional<std::string>& value) {
    if (!value) return false;
    const auto d = digits_of(*value);
    return d.size() == FULL_ID_DIGIT_COUNT && std::all_of(d.begin(), d.end(), [&](char c) { return c == d.front(); });
}

bool drake_account_suffix_matches(const std::optional<std::string>& live, const std::optional<std::string>& account_number) {
    if (!live || !account_number) return false;
    const auto star = live->rfind('*');
    if (star == std::string::npos || text::trim_white_space(std::string_view(*live).substr(0, star)).empty()) return false;
    const auto suffix = trimmed(std::string_view(*live).substr(star + 1));
    if (suffix.size() != PARTIAL_ID_DIGIT_COUNT || !std::all_of(suffix.begin(), suffix.end(), is_digit)) return false;
    const auto digits = digits_of(*account_number);
    if (digits.size() < PARTIAL_ID_DIGIT_COUNT) return false;
    return digits.substr(digits.size() - PARTIAL_ID_DIGIT_COUNT) == suffix;
}

}  // namespace lumenook_desktop::automation::drake::value_match

#include "lumenook_desktop/automation/drake/entity_name_normaliser.hpp"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/entity_abbreviations.hpp"

namespace lumenook_desktop::automation::drake::entity_name_normaliser {

namespace text = lumenook::common::text;

namespace {

std::vector<std::string> split(const std::string& spaced) {
    std::istringstream in(spaced);
    std::vector<std::string> out;
    for (std::string token; in >> token;) out.push_back(token);
    return out;
}

std::string join(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out;
}

bool is_one_letter(const std::string& token) {
    std::size_t pos = 0;
    if (token.empty()) return false;
    const char32_t c = text::next_code_point(token, pos);
    return pos == token.size() && text::is_alphabetic(c);
}

bool is_suffix(const std::string& word) {
    return std::find(TRAILING_SUFFIXES.begin(), TRAILING_SUFFIXES.end(), word) != TRAILING_SUFFIXES.end();
}

std::size_t characters(const std::string& s) { return text::decode_utf8(s).size(); }

}  // namespace

const char* agreement_name(NameAgreement agreement) { return agreement == NameAgreement::exact ? "exact" : "prefix"; }

std::string normalise_entity_name(const std::optional<std::string>& name) {
    if (!name || name->empty()) return {};
    std::string spaced;
    std::size_t pos = 0;
    while (pos < name->size()) {
        const char32_t c = text::next_code_point(*name, pos);
        if (c == U'&') {
            spaced += " AND ";
        } else if (entity_abbreviations::is_punctuation(c) || text::is_white_space(c)) {
            spaced += ' ';
        } else {
            text::append_uppercase(spaced, c);
        }
    }
    // Spaced initials close up: "L L C" reads LLC, "N A" reads NA.
    std::vector<std::string> tokens;
    std::string run;
    for (const auto& token : split(spaced)) {
        if (is_one_letter(token)) {
            run += token;
            continue;
        }
        if (!run.empty()) tokens.push_back(std::exchange(run, {}));
        tokens.push_back(token);
    }
    if (!run.empty()) tokens.push_back(run);
    if (tokens.size() > 1 && tokens.front() == "THE") tokens.erase(tokens.begin());

    std::vector<std::string> expanded_words;
    for (const auto& token : tokens) {
        const auto it = entity_abbreviations::ENTITY_ABBREVIATIONS().find(token);
        expanded_words.push_back(it == entity_abbreviations::ENTITY_ABBREVIATIONS().end() ? token : it->second);
    }
    const auto expanded = split(join(expanded_words));

    auto stripped = expanded;
    for (;;) {
        const auto n = stripped.size();
        if (n >= 2 && stripped[n - 2] == TRAILING_PHRASE[0] && stripped[n - 1] == TRAILING_PHRASE[1]) {
            stripped.resize(n - 2);
        } else if (n >= 1 && is_suffix(stripped.back())) {
            stripped.pop_back();
        } else {
            break;
        }
    }
    // A name made only of suffixes ("LLC") keeps its words rather than vanish.
    return join(stripped.empty() ? expanded : stripped);
}

std::optional<NameAgreement> entity_name_agreement(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    const auto left = normalise_entity_name(a);
    const auto right = normalise_entity_name(b);
    if (left.empty() || right.empty()) return std::nullopt;
    if (left == right) return NameAgreement::exact;
    const auto& shorter = characters(left) <= characters(right) ? left : right;
    const auto& longer = &shorter == &left ? right : left;
    if (characters(shorter) >= MIN_PREFIX_CHARS && longer.starts_with(shorter)) return NameAgreement::prefix;
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::entity_name_normaliser

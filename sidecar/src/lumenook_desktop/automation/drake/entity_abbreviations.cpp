#include "lumenook_desktop/automation/drake/entity_abbreviations.hpp"

#include <sstream>
#include <vector>

#include <common/text.hpp>

namespace lumenook_desktop::automation::drake::entity_abbreviations {

namespace text = lumenook::common::text;

const std::map<std::string, std::string, std::less<>>& ENTITY_ABBREVIATIONS() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"ASSN", "ASSOCIATION"},   {"ASSOC", "ASSOCIATION"},   {"BK", "BANK"},          {"BROS", "BROTHERS"},
        {"CO", "COMPANY"},         {"CORP", "CORPORATION"},    {"CU", "CREDIT UNION"},  {"DEPT", "DEPARTMENT"},
        {"DIST", "DISTRICT"},      {"DIV", "DIVISION"},        {"FED", "FEDERAL"},      {"FIN", "FINANCIAL"},
        {"FINL", "FINANCIAL"},     {"GRP", "GROUP"},           {"HOSP", "HOSPITAL"},    {"INC", "INCORPORATED"},
        {"INS", "INSURANCE"},      {"INTL", "INTERNATIONAL"},  {"INV", "INVESTMENT"},   {"INVEST", "INVESTMENT"},
        {"LTD", "LIMITED"},        {"MFG", "MANUFACTURING"},   {"MGMT", "MANAGEMENT"},  {"MGT", "MANAGEMENT"},
        {"MTG", "MORTGAGE"},       {"NATL", "NATIONAL"},       {"SERV", "SERVICES"},    {"SERVS", "SERVICES"},
        {"SVC", "SERVICES"},       {"SVCS", "SERVICES"},       {"UNIV", "UNIVERSITY"},
    };
    return table;
}

bool is_punctuation(char32_t c) { return !text::is_letter_or_digit(c) && c != U'_' && !text::is_white_space(c); }

std::string canonicalize_entity_name(const std::optional<std::string>& name) {
    if (!name || name->empty()) return {};
    std::string spaced;
    std::size_t pos = 0;
    while (pos < name->size()) {
        const char32_t c = text::next_code_point(*name, pos);
        if (is_punctuation(c) || text::is_white_space(c)) {
            spaced += ' ';
        } else {
            text::append_uppercase(spaced, c);
        }
    }
    std::istringstream tokens(spaced);
    std::string out;
    for (std::string token; tokens >> token;) {
        const auto it = ENTITY_ABBREVIATIONS().find(token);
        out += (out.empty() ? "" : " ") + (it == ENTITY_ABBREVIATIONS().end() ? token : it->second);
    }
    return out;
}

}  // namespace lumenook_desktop::automation::drake::entity_abbreviations

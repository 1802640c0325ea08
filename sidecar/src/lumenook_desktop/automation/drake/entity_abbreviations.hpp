#pragma once
// Payer-name abbreviations and the canonical form of an entity name built on them. A fixed table, not
// a prefix rule: a prefix rule would marry different lenders whose names share a beginning.
//
// Constant data and pure functions, safe from any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake::entity_abbreviations {

// Abbreviation to expansion (31 entries; an expansion may be two words, "CU" -> "CREDIT UNION").
const std::map<std::string, std::string, std::less<>>& ENTITY_ABBREVIATIONS();

// True for a character that is neither a letter, a digit, an underscore nor white space.
bool is_punctuation(char32_t c);

// Upper-cased, punctuation to blanks, single-spaced, every abbreviation token expanded; "" for none.
std::string canonicalize_entity_name(const std::optional<std::string>& name);

}  // namespace lumenook_desktop::automation::drake::entity_abbreviations

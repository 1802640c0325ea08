#pragma once
// The comparable form of an entity (payer, employer) name and the agreement of two names: spaced
// initials closed up, a leading THE dropped, abbreviations expanded, trailing legal suffixes
// (LLC, INCORPORATED, NATIONAL ASSOCIATION, ...) stripped.
//
// Pure functions, safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake::entity_name_normaliser {

inline constexpr std::size_t MIN_PREFIX_CHARS = 8;
inline constexpr std::array<std::string_view, 11> TRAILING_SUFFIXES{
    "LP", "NA", "PC", "AND", "LLC", "LLP", "PLLC", "COMPANY", "LIMITED", "CORPORATION", "INCORPORATED"};
inline constexpr std::array<std::string_view, 2> TRAILING_PHRASE{"NATIONAL", "ASSOCIATION"};

enum class NameAgreement { exact, prefix };
const char* agreement_name(NameAgreement agreement);  // "exact", "prefix"

// "" for an empty or absent name.
std::string normalise_entity_name(const std::optional<std::string>& name);
// "exact" when the normalised names are equal; "prefix" when the shorter (at least 8 characters,
// blanks included) begins the longer; nothing otherwise or when either is empty.
std::optional<NameAgreement> entity_name_agreement(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace lumenook_desktop::automation::drake::entity_name_normaliser

#pragma once
// Whether a value read off a Drake screen is the same value as one in the payload, without asking the
// back end: the write decision's "already correct", the detail matchers' field comparisons and the
// record check's local verdict all use these rules. The back end holds the same rules; both sides
// must answer alike, or a record the grid pick opened is then refused by the detail check.
//
// A false "same" puts one taxpayer's figures into another's record, a false "different" only stops
// the form: hence identifiers decide and free text only agrees.
//
// Pure functions over their arguments, safe from any thread. Nothing here raises; values are never
// logged (only the debug line on a non-numeric comparison names the shapes, not the texts).
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake::value_match {

inline constexpr std::size_t FULL_ID_DIGIT_COUNT = 9;     // a full SSN, EIN or TIN
inline constexpr std::size_t PARTIAL_ID_DIGIT_COUNT = 4;  // a partial identifier, an account suffix
// What a masked identifier shows in place of its hidden digits (UTF-8). Not the input-mask sets of
// the control reading or of the highlighted-field reading: those describe empty boxes.
inline constexpr std::array<std::string_view, 3> MASK_CHARACTERS{"*", "\u2022", "X"};
inline constexpr int WHOLE_DOLLARS = 1;  // the quantum of Drake's rounding of money
inline constexpr std::array<std::string_view, 2> PERSON_IDENTIFIER_WORDS{"ssn", "tin"};

// Normalisation strategies: "name", "date", "ein"; any other word, or none, lower-cases.
inline constexpr std::string_view NORMALIZE_NAME = "name";
inline constexpr std::string_view NORMALIZE_DATE = "date";
inline constexpr std::string_view NORMALIZE_EIN = "ein";
using Normalisation = std::optional<std::string>;

// A plain decimal number ("-2068.50"): sign, integer digits and fraction digits, without exponent.
struct Decimal {
    bool negative = false;
    std::string integer = "0";  // no leading zeros
    std::string fraction{};     // no trailing zeros
    friend bool operator==(const Decimal&, const Decimal&) = default;
};
// Nothing for a text that is not a plain decimal (letters, exponents, several points, empty).
std::optional<Decimal> parse_decimal(std::string_view text);
// Rounded to whole dollars, halves away from zero: 2068.50 gives 2069, -2.5 gives -3.
Decimal round_to_whole_dollars(const Decimal& value);

// The comparable text: absent gives "", "name" canonicalises and lower-cases, "date" and "ein" keep
// the digits, anything else lower-cases; trimmed first.
std::string normalize_match_value(const std::optional<std::string>& value, const Normalisation& normalize);

// The normalisation of one field, from its mapping id first ("ein", "name", "date" by the id's own
// shape), else the screen's verify normalisation for a verify field (its match normalisation when
// none), else the screen's match normalisation.
Normalisation normalize_strategy_for_field(std::string_view mapping_id, bool is_verify = false,
                                           const Normalisation& match_normalize = std::nullopt,
                                           const Normalisation& verify_normalize = std::nullopt);

// Equal once normalised; for "name" also an exact or prefix agreement of the entity names; else the
// pull-forward comparison of the raw values.
bool values_match(const std::optional<std::string>& live, const std::optional<std::string>& payload,
                  const Normalisation& normalize = std::nullopt);

// The comparison for a value Drake already shows: identifiers by their visible digits, money by whole
// dollars, names cut at a field's length by containment.
bool values_match_for_pull_forward(const std::optional<std::string>& form, const std::optional<std::string>& document);

// On upper-cased values: masked or partial identifiers compared digit by digit from the right.
// Nothing when the rule does not apply (neither masked nor a 9-against-4-digit pair) or when fewer
// than 4 positions show a digit on both sides.
std::optional<bool> private_id_match(std::string_view a, std::string_view b);

// Nine equal digits: a placeholder, counted as missing.
bool is_placeholder_identifier(const std::optional<std::string>& value);

// Drake shows a brokerage record as "<label>*<last four digits>": true when the live value has that
// shape and the payload account number ends in those four digits. The label is not compared.
bool drake_account_suffix_matches(const std::optional<std::string>& live, const std::optional<std::string>& account_number);

}  // namespace lumenook_desktop::automation::drake::value_match

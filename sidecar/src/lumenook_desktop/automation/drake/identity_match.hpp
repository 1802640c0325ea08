#pragma once
// Which payload groups the detail form open in Drake holds: the identity fields read off the form
// against each group's values, by the value rules. A conflicting stable identifier (EIN, SSN, TIN)
// settles a "no"; a conflicting name does not, when an identifier agrees. Callers decide from the
// list of matching indices: none, one, or several (ambiguous, never guessed).
//
// Pure functions, safe from any thread. Logs name mapping ids and shapes, never values.
#include <map>
#include <string>
#include <vector>

#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::identity_match {

// Mapping id to the text read off the form; a missing id means its control was not found.
using LiveValues = std::map<std::string, std::string>;

// Per mapping id: "ABSENT" (not read), "EMPTY" (blank) or "len=<n>". Safe to log.
std::map<std::string, std::string> describe_identity_reads(const std::vector<std::string>& mapping_ids,
                                                           const LiveValues& live);

// The account number that goes with a name field: the id's last segment replaced by
// "account_number", or "account_number" alone for an id without a dot.
std::string account_number_id(const std::string& mapping_id);

// True when no match field holds meaningful data (a field not read counts as empty).
bool detail_is_blank(const std::vector<std::string>& match_fields, const LiveValues& live);

// Indices of every group (payload order) that the open form matches.
std::vector<std::size_t> match_group_indices(const contracts::DesktopRecordListConfig& record_list,
                                             const std::vector<contracts::DesktopFieldGroup>& groups,
                                             const std::vector<std::string>& match_fields,
                                             const std::vector<std::string>& verify_fields, const LiveValues& live);

}  // namespace lumenook_desktop::automation::drake::identity_match

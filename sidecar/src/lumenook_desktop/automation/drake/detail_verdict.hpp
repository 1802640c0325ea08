#pragma once
// Whose record an open detail form holds: the identity fields of the screen's record list read off the
// form once, and the verdict on them, asked of the back end through the resolve-rows callback and
// judged by the sidecar's own value rules when the back end gives none. The verdict is the contract's
// `DesktopDetailDecision`: blank, the records it matches (with their tier and any fields to rewrite),
// and the differences from the record being judged. Also how a difference is worded for the preparer,
// with identifiers cut to their last four digits.
//
// Raises: whatever the resolve-rows callback raises (a failed back-end call) passes through; a verdict
// is never guessed. Nothing else raises.
// Threading: the run's automation thread (reads Drake, may block on the callback).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/identity_match.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::detail_verdict {

using identity_match::LiveValues;

// A group's record id: its data id, else its position in the list being placed, as decimal text.
std::string record_id(const contracts::DesktopFieldGroup& group, std::size_t position);

// The detail match fields, then the detail verify fields not already among them.
std::vector<std::string> identity_fields(const contracts::DesktopRecordListConfig& list);
// The identity fields read off the form: a field whose control was not found is absent, an empty one
// is present.
LiveValues read_live_identity(const MaybeElement& window, const contracts::DesktopScreen& screen,
                              const contracts::DesktopRecordListConfig& list);

// "…" and the last four digits; empty text for fewer than four digits.
std::string mask_identifier(std::string_view text);
// "<field>: ours '<value>' vs Drake '<value>'" per difference, joined by "; "; identifiers masked,
// other values with their whitespace collapsed.
std::string describe_differences(const std::vector<contracts::DesktopDetailDifference>& differences);
// The same clauses for a log line: each value by its shape ("len=8", "EMPTY"), never its text.
std::string describe_differences_for_log(const std::vector<contracts::DesktopDetailDifference>& differences);
// "id" for "ein", "name", "date", else "other".
std::string difference_kind(const std::optional<std::string>& normalisation);

// The verdict on `live` for record `judged_id` among `groups` (payload order): the back end's when the
// callback answers one, else the local rules (one WARNING line says so).
contracts::DesktopDetailDecision judge_detail(const std::optional<ResolveRowsCallback>& callback,
                                              const std::string& form_code, const LiveValues& live,
                                              const contracts::DesktopRecordListConfig& list,
                                              const std::vector<contracts::DesktopFieldGroup>& groups,
                                              const std::string& judged_id, bool identity_only = false);
// The local rules alone.
contracts::DesktopDetailDecision judge_locally(const LiveValues& live, const contracts::DesktopRecordListConfig& list,
                                               const std::vector<contracts::DesktopFieldGroup>& groups,
                                               const std::string& judged_id, bool identity_only = false);
// Reads the live identity once, then judge_detail.
contracts::DesktopDetailDecision judge_open_detail(const std::optional<ResolveRowsCallback>& callback,
                                                   const std::string& form_code, const Element& window,
                                                   const contracts::DesktopScreen& screen,
                                                   const contracts::DesktopRecordListConfig& list,
                                                   const std::vector<contracts::DesktopFieldGroup>& groups,
                                                   const std::string& judged_id);

}  // namespace lumenook_desktop::automation::drake::detail_verdict

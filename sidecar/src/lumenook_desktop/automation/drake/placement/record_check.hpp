#pragma once
// The record check: after a record was opened for a row assignment and before anything is written to
// it, prove that the detail form holds what the assignment expects (a blank record for `create_new`,
// this record for `open_existing`). A refusal is a non-retryable form error, because such a record
// fails the same way on every attempt. A `create_new` that opened this record alone (judged against
// every group of the payload) is adopted and its gaps filled; a match naming a changed identifier
// moves those values to the end of the group, marked to overwrite.
//
// Raises: a failed resolve-rows call passes through. Threading: the run's automation thread.
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::placement {

inline constexpr const char* ACTION_OPEN_EXISTING = "open_existing";
inline constexpr const char* ACTION_CREATE_NEW = "create_new";

// True when filling may go ahead. `peer_groups` is every group of the payload, or null for the group
// alone (which refuses adoption: two records can share a payer).
bool detail_matches_assignment(const FormRunContext& context, const std::string& form_code,
                               const Element& detail_window, const contracts::DesktopScreen& screen,
                               const contracts::DesktopRecordListConfig& list, contracts::DesktopFieldGroup& group,
                               const contracts::DesktopRowAssignment& assignment, const std::string& record_id,
                               FormResult& result,
                               const std::vector<contracts::DesktopFieldGroup>* peer_groups = nullptr);

// The group's values for `mapping_ids` moved to its end in that order, each marked to overwrite.
void apply_rewrite_fields(contracts::DesktopFieldGroup& group, const std::vector<std::string>& mapping_ids);

// "None" for no row, else the number.
std::string row_text(const std::optional<std::int64_t>& row);

}  // namespace lumenook_desktop::automation::drake::placement

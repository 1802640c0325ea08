#pragma once
// The planned record list: for screens whose records show as a list (Drake's Existing Forms List
// picker, or a grid inside the form), the back end's row matcher is asked which row each payload
// group belongs to before anything is opened, always with every group at once (it walks them in
// submission order and never hands two records one row: on screens without a verify column that
// order is the only protection when two records share a payer). Then, record by record, the list is
// brought back, the assigned row opened, the opened record proven to be the one asked for, and
// filled. A grid list is saved at the end.
//
// A picker is planned once (Drake adds new records at its end, so a creation moves no planned row; a
// second plan of a re-opened picker that reads short would answer `create_new` for a record that is
// there), K199 once per owning K-1; a grid is planned again before every record, through a snapshot
// reused while Drake reports the same row count.
//
// Raises: a failed resolve-rows call passes through; a short grid read becomes a non-retryable error.
// Threading: the run's automation thread; each plan blocks it on the resolve-rows callback.
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::placement {

// A cell that looks like an identifier in a log line: masked there.
inline constexpr const char* _ID_SHAPED = "^[\\s\\d\\-*\u2022X]*\\d{4}[\\s\\d\\-*\u2022X]*$";

using RowPlan = std::map<std::string, contracts::DesktopRowAssignment>;

void execute_planned_record_list(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& list_host, const std::vector<contracts::DesktopFieldGroup>& groups,
                                 std::stop_token cancel, FormResult& result, bool allow_create_records = true);

// The assignments by record id; empty without a callback. Raises GridSnapshotIncomplete.
RowPlan resolve_row_plan(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                         const std::vector<contracts::DesktopResolveGroup>& resolve_groups, const Element& grid,
                         const contracts::DesktopRecordListConfig* list = nullptr,
                         record_list::ReusableGridSnapshot* snapshot = nullptr);
std::vector<contracts::DesktopResolveGroup> build_resolve_groups(const std::vector<contracts::DesktopFieldGroup>& groups,
                                                                 const contracts::DesktopRecordListConfig& list);
// The inline grid's question for one record, asked afresh against every column of the grid now
// (Drake appends its next blank row only after the previous detail closed): the assignment to carry
// out, or nothing when the record must be skipped (already reported on the result). Without a
// callback, `create_new` at the payload position.
std::optional<contracts::DesktopRowAssignment> resolve_inline_grid_row(
    const FormRunContext& context, const contracts::DesktopFormResponse& response,
    const contracts::DesktopRecordListConfig& list, const std::vector<contracts::DesktopResolveGroup>& resolve_groups,
    const contracts::DesktopFieldGroup& group, const Element& window, const std::string& grid_aid, int position,
    FormResult& result);

// "row 3: 1=len=8 | 2=…6789": each non-blank cell after the gutter by its shape (a cell holds taxpayer
// data), an identifier by its last four digits; "(blank)" without one.
std::string describe_candidate_row(const contracts::DesktopGridRow& row);

// Closes the filled detail and brings the picker (or the list host) back for `next_group`; nothing when
// that failed (already reported).
MaybeElement reopen_existing_forms_picker(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                          const contracts::DesktopScreen& screen,
                                          const contracts::DesktopRecordListConfig& list, FormResult& result,
                                          const contracts::DesktopFieldGroup* next_group);

}  // namespace lumenook_desktop::automation::drake::placement

#pragma once
// Which payload rows, groups and source documents of a form finished, as the run worker reports them
// to the back end (so that it marks its form states complete and serves only what is left), and the
// small rules placement asks about a row: complete, iterated cleanly, its dedup match value.
// Pure bookkeeping on the form result; nothing here touches the screen.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake {

// The form's groups for record-list filling: its rows, else its top-level fields as one group without
// a data id, else its instances, else none.
std::vector<contracts::DesktopFieldGroup> payload_groups_for_record_list(const contracts::DesktopFormResponse& form);

// Each enters its list once, in order of completion.
void record_completed_row(FormResult& result, int row_index);
void record_completed_data_id(FormResult& result, const std::string& data_id);
// The row index, the group's data id (the index as text when it has none) and its source data ids.
void record_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group);
// Takes back what record_group_completion entered for the group.
void withdraw_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group);

struct RowCounts {
    int written = 0;
    int skipped = 0;
    int failed = 0;
    int errors = 0;
    int field_count = 0;
};
// No failure and no error, and either a write, or fields that were all skipped as already holding
// their values: a return whose records are all right already must still complete.
bool grid_row_is_complete(const RowCounts& counts);
// The result gained no failure and no error since the counts taken before the row.
bool row_iteration_succeeded(const FormResult& result, int failed_before, std::size_t errors_before);
// The value of the screen's dedup match field among the group's values, or nothing.
std::optional<std::string> dedup_match_value(const contracts::DesktopScreen& screen,
                                             const std::vector<contracts::DesktopFieldValue>& values);

}  // namespace lumenook_desktop::automation::drake

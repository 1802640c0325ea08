#include "lumenook_desktop/automation/drake/completion.hpp"

#include <algorithm>

namespace lumenook_desktop::automation::drake {

namespace {
template <class T>
void add_once(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}
}  // namespace

std::vector<contracts::DesktopFieldGroup> payload_groups_for_record_list(const contracts::DesktopFormResponse& form) {
    if (!form.rows.empty()) return form.rows;
    if (!form.fields.empty()) {
        contracts::DesktopFieldGroup group;
        group.fields = form.fields;
        return {group};
    }
    return form.instances;
}

void record_completed_row(FormResult& result, int row_index) { add_once(result.completed_row_indices, row_index); }

void record_completed_data_id(FormResult& result, const std::string& data_id) {
    add_once(result.completed_data_ids, data_id);
}

void record_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group) {
    record_completed_row(result, row_index);
    const bool has_id = group.data_id && !group.data_id->empty();
    record_completed_data_id(result, has_id ? *group.data_id : std::to_string(row_index));
    for (const auto& id : group.source_data_ids) record_completed_data_id(result, id);
}

void withdraw_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group) {
    std::erase(result.completed_row_indices, row_index);
    const bool has_id = group.data_id && !group.data_id->empty();
    std::erase(result.completed_data_ids, has_id ? *group.data_id : std::to_string(row_index));
    for (const auto& id : group.source_data_ids) std::erase(result.completed_data_ids, id);
}

bool grid_row_is_complete(const RowCounts& c) {
    if (c.failed > 0 || c.errors > 0) return false;
    if (c.written > 0) return true;
    return c.field_count > 0 && c.skipped == c.field_count;
}

bool row_iteration_succeeded(const FormResult& result, int failed_before, std::size_t errors_before) {
    return result.fields_failed == failed_before && result.errors.size() == errors_before;
}

std::optional<std::string> dedup_match_value(const contracts::DesktopScreen& screen,
                                             const std::vector<contracts::DesktopFieldValue>& values) {
    if (!screen.dedup) return std::nullopt;
    for (const auto& v : values)
        if (v.mapping_id == screen.dedup->match_field) return v.value;
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake

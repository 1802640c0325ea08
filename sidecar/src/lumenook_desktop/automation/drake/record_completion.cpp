#include "lumenook_desktop/automation/drake/record_completion.hpp"

#include <algorithm>

namespace lumenook_desktop::automation::drake {

namespace {
template <class T>
void add_once(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}
}  // namespace

void record_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group) {
    add_once(result.completed_row_indices, row_index);
    const bool has_id = group.data_id && !group.data_id->empty();
    add_once(result.completed_data_ids, has_id ? *group.data_id : std::to_string(row_index));
    for (const auto& id : group.source_data_ids) add_once(result.completed_data_ids, id);
}

}  // namespace lumenook_desktop::automation::drake

#pragma once
// Making a record from Drake's Existing Forms List picker: a blank row an earlier partial run left is
// opened first (so that each recovery does not leave one more empty record behind), else "Create New
// Record". Threading: the run's automation thread.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

// (the detail window or nothing, an error text or nothing).
std::pair<MaybeElement, std::optional<std::string>> open_new_record_from_picker(
    const FormRunContext& context, const Element& picker, const std::optional<contracts::DesktopRecordListConfig>& list);
// The first row whose match column is blank, skipping Drake's new-record placeholder; nothing without a
// match column or a list grid.
std::optional<int> find_blank_grid_row(const FormRunContext& context, const Element& picker,
                                       const contracts::DesktopRecordListConfig& list);

}  // namespace lumenook_desktop::automation::drake::placement

#include "lumenook_desktop/automation/drake/placement/picker_records.hpp"

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"
#include "lumenook_desktop/automation/drake/record_list/detail.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger picker_records_log{"lumenook_desktop.automation.drake.placement.picker_records"};

// The record id of an open that no payload group asked for.
constexpr const char* PLACEHOLDER_ID = "new-record";

std::string lower_trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto out = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<int> find_blank_grid_row(const FormRunContext& context, const Element& picker,
                                       const contracts::DesktopRecordListConfig& list) {
    if (list.match_col_index <= 0) return std::nullopt;  // column 0 is the gutter: no match column
    const auto grid = record_list::find_record_list_grid(picker, list);
    if (!grid) return std::nullopt;
    const auto label = lower_trimmed(list.new_row_label);
    const auto column = static_cast<std::size_t>(list.match_col_index);
    for (const auto& row : record_list::read_grid_snapshot(*context.desktop, *grid, &list)) {
        bool placeholder = !label.empty() && row.row_label && lower_trimmed(*row.row_label).find(label) != std::string::npos;
        for (const auto& cell : row.cells) placeholder = placeholder || (!label.empty() && lower_trimmed(cell).find(label) != std::string::npos);
        if (placeholder || column >= row.cells.size()) continue;
        if (lower_trimmed(row.cells[column]).empty()) return static_cast<int>(row.row_index);
    }
    return std::nullopt;
}

std::pair<MaybeElement, std::optional<std::string>> open_new_record_from_picker(
    const FormRunContext& context, const Element& picker, const std::optional<contracts::DesktopRecordListConfig>& list) {
    if (!list || list->new_row_label.empty())
        return {std::nullopt, std::string("Picker opened but no new_row_label is configured")};
    const auto& desktop = *context.desktop;
    if (const auto blank = find_blank_grid_row(context, picker, *list)) {
        const auto opened = record_list::open_row_assignment(
            desktop, context.menu(), picker, *list, {PLACEHOLDER_ID, ACTION_OPEN_EXISTING, *blank, std::nullopt},
            /*identity_checked=*/true);
        if (opened.ok && opened.window) {
            picker_records_log.info("placement: reused existing blank picker row {} instead of creating a new one", *blank);
            return {opened.window, std::nullopt};
        }
        picker_records_log.warning("placement: found blank picker row {} but could not open it ({}) \u2014 falling back to Create New "
                                   "Record",
                                   *blank, opened.error.value_or("no window"));
    }
    const auto opened = record_list::open_row_assignment(desktop, context.menu(), picker, *list,
                                                         {PLACEHOLDER_ID, ACTION_CREATE_NEW, std::nullopt, std::nullopt},
                                                         /*identity_checked=*/true);
    if (!opened.ok || !opened.window)
        return {std::nullopt, opened.error.value_or("Could not open a new record from the Existing Forms List picker")};
    return {opened.window, std::nullopt};
}

}  // namespace lumenook_desktop::automation::drake::placement

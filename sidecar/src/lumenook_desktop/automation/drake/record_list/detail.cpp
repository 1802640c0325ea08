#include "lumenook_desktop/automation/drake/record_list/detail.hpp"

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/record_list/rows.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace {

RowOpenAnswer failed(std::string error) { return {false, std::move(error), std::nullopt}; }

std::string row_index_text(const std::optional<std::int64_t>& row) { return row ? std::to_string(*row) : "None"; }

// Row numbers beyond an int reach no grid row.
int row_number(std::int64_t row) {
    return row < 0 || row > 1'000'000 ? -1 : static_cast<int>(row);
}

// Which row to open; an error text when the assignment cannot be carried out on this list.
std::optional<std::string> select_row(const DrakeDesktop& desktop, const Element& grid,
                                      const contracts::DesktopRecordListConfig& list,
                                      const contracts::DesktopRowAssignment& assignment, bool identity_checked) {
    const auto by_index = [&]() -> std::optional<std::string> {
        if (_select_row_by_index(desktop, grid, row_number(*assignment.target_row_index), identity_checked))
            return std::nullopt;
        return "Could not select row index " + row_index_text(assignment.target_row_index);
    };
    if (assignment.action == "create_new") {
        if (list.mode == "grid_detail") {
            if (!assignment.target_row_index) return "create_new grid_detail assignment missing target_row_index";
            if (auto error = by_index()) return error;
            log.info("record_list: create_new data_id={} row_index={}", assignment.data_id,
                     row_index_text(assignment.target_row_index));
            return std::nullopt;
        }
        if (list.new_row_label.empty()) return "create_new requires new_row_label in control map";
        if (!_select_new_row(desktop, grid, list.new_row_label, identity_checked))
            return "Could not select new row label '" + list.new_row_label + "'";
        log.info("record_list: create_new data_id={} label={}", assignment.data_id, list.new_row_label);
        return std::nullopt;
    }
    if (assignment.action == "open_existing") {
        if (!assignment.target_row_index) return "open_existing assignment missing target_row_index";
        if (auto error = by_index()) return error;
        // The matched value is a cell of the grid (a payer's name): only its shape is logged.
        log.info("record_list: open_existing data_id={} row_index={} matched={}", assignment.data_id,
                 row_index_text(assignment.target_row_index),
                 assignment.matched_value ? text_shape(*assignment.matched_value) : "None");
        return std::nullopt;
    }
    return "Unsupported row assignment action: " + assignment.action;
}
}  // namespace

RowOpenAnswer open_row_assignment(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& host,
                                  const contracts::DesktopRecordListConfig& record_list,
                                  const contracts::DesktopRowAssignment& assignment, bool identity_checked) {
    const auto grid = find_record_list_grid(host, record_list);
    if (!grid) {
        _log_surface_diag("grid-not-found", menu, host, record_list);
        return failed("Could not find grid '" + record_list.grid.value + "'");
    }
    if (auto error = select_row(desktop, *grid, record_list, assignment, identity_checked)) return failed(*error);
    if (!record_list.detail_open) return {true, std::nullopt, host};
    if (auto pressed = _invoke_locator(desktop, host, *record_list.detail_open); !pressed.ok)
        return failed(*pressed.error);
    desktop.clock()->sleep_for(timed_call::seconds(SETTLE));
    if (auto active = connection::get_active_form(menu)) return {true, std::nullopt, active};
    return {true, std::nullopt, host};
}

}  // namespace lumenook_desktop::automation::drake::record_list

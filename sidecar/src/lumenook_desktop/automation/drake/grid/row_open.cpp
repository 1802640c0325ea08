#include "lumenook_desktop/automation/drake/grid/row_open.hpp"

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/grid/aids.hpp"
#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/grid/finding.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::grid {

namespace {

void settle(const DrakeDesktop& desktop) { desktop.clock()->sleep_for(timed_call::seconds(SETTLE)); }

// The realized row whose gutter reads the row's number, else the row at that list position: moving
// the cursor re-renders a virtualised grid, so the row element read before the move may be gone.
MaybeElement row_now(const Element& grid, int row_index) {
    const auto rows = record_list::_get_grid_rows(grid);
    const auto wanted = std::to_string(row_index + 1);
    for (const auto& row : rows) {
        const auto cells = record_list::_get_row_cells(row);
        if (!cells.empty() && record_list::_read_cell_text(cells[0]) == wanted) return row;
    }
    if (row_index < static_cast<int>(rows.size())) return rows[static_cast<std::size_t>(row_index)];
    return std::nullopt;
}

// The double click on the row's first data cell (the row itself when its cells cannot be read).
void double_click_row(const DrakeDesktop& desktop, const Element& row) {
    const auto target = first_data_cell(row).value_or(row);
    if (!focus_free::post_double_click_at_centre(desktop, target))
        log.debug("_activate_row_for_edit: double-click failed \u2014 {}", "no window to post it to");
}
}  // namespace

bool click_until(const DrakeDesktop& desktop, const Element& element, const std::function<bool()>& landed,
                 std::string* refused) {
    if (focus_free::post_click_at_centre(desktop, element)) {
        settle(desktop);
        if (landed()) return true;
    }
    const auto clicked = focus_free::guarded_click_at_centre(desktop, element);
    if (!clicked) {
        if (refused) *refused = clicked.error();
        return false;
    }
    settle(desktop);
    if (landed()) return true;
    if (refused) *refused = "the click did nothing";
    return false;
}

bool _select_row(const DrakeDesktop& desktop, const Element& grid, const Element& row, int row_index) {
    if (const auto verified = select_row_verified(desktop, row, row_index, grid)) return *verified;
    log.debug("_select_row: no cursor indicator for row {} \u2014 falling back to a cell click", row_index);
    const auto cell = first_data_cell(row);
    if (!cell) return true;
    if (const auto clicked = focus_free::press_at_centre(desktop, *cell); !clicked)
        log.debug("_select_row: click failed \u2014 {}", clicked.error());
    settle(desktop);
    return true;
}

MaybeElement _open_row_detail(const DrakeDesktop& desktop, const Element& grid_window, int row_index,
                              const std::optional<std::string>& grid_aid, const MaybeElement& menu) {
    const auto shown = wait_for_datagrid(desktop, grid_window, grid_aid, menu);
    if (!shown.grid) {
        log.warning("_open_row_detail: dependents grid not visible for row {}", row_index);
        return std::nullopt;
    }
    const auto rows = record_list::_get_grid_rows(*shown.grid);
    if (row_index < 0 || row_index >= static_cast<int>(rows.size())) {
        log.warning("_open_row_detail: row {} missing (grid has {} row(s))", row_index, rows.size());
        return std::nullopt;
    }
    if (!_select_row(desktop, *shown.grid, rows[static_cast<std::size_t>(row_index)], row_index)) {
        log.warning("_open_row_detail: cursor never landed on row {} \u2014 refusing to open a detail page that would "
                    "belong to another dependent",
                    row_index);
        return std::nullopt;
    }
    const auto detail_shown = [&] { return !_wait_for_grid(desktop, grid_window, grid_aid, menu, false).grid; };
    std::string gesture = "item_detail";
    bool opened = false;
    const auto form = active_form(grid_window, menu);
    if (const auto button = record_list::_find_by_aid(form, ITEM_DETAIL_AID, record_list::GRID_SEARCH_DEPTH)) {
        std::string refused;
        opened = click_until(desktop, *button, detail_shown, &refused);
        if (!opened) log.warning("_click_item_detail: click failed \u2014 {}", refused);
    }
    if (!opened) {
        gesture = "double_click";
        const auto grid = record_list::find_datagrid_control(active_form(grid_window, menu), grid_aid);
        if (const auto row = grid ? row_now(*grid, row_index) : std::nullopt) double_click_row(desktop, *row);
        opened = detail_shown();
    }
    if (!opened) {
        log.warning("_open_row_detail: detail page did not open for row {} (grid still present) gesture={}", row_index,
                    gesture);
        return std::nullopt;
    }
    log.info("_open_row_detail: row {} opened gesture={}", row_index, gesture);
    return active_form(grid_window, menu);
}

}  // namespace lumenook_desktop::automation::drake::grid

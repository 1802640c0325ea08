#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"

#include <algorithm>
#include <map>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace {

using RowMap = std::map<std::int64_t, contracts::DesktopGridRow>;
using Columns = std::optional<std::set<std::int64_t>>;

bool is_all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adds the realized rows not yet in the map; answers how many rows the grid realized.
std::size_t collect(const Element& grid, const Columns& columns, RowMap& rows) {
    const auto listed = _get_grid_rows(grid);
    for (std::size_t p = 0; p < listed.size(); ++p) {
        const auto cells = _get_row_cells(listed[p]);
        const std::string gutter = cells.empty() ? std::string{} : _read_cell_text(cells[0]);
        std::int64_t number = static_cast<std::int64_t>(p);
        if (is_all_digits(gutter)) {
            try {
                number = std::stoll(gutter) - 1;
            } catch (const std::exception&) {
                number = static_cast<std::int64_t>(p);
            }
        }
        if (rows.contains(number)) continue;
        contracts::DesktopGridRow row{.row_index = number, .cells = {}, .row_label = std::nullopt};
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto column = static_cast<std::int64_t>(c);
            if (c == 0) row.cells.push_back(gutter);
            else if (!columns || columns->contains(column)) row.cells.push_back(_read_cell_text(cells[c]));
            else row.cells.emplace_back();
        }
        std::string label{lumenook::common::text::trim_white_space(uia_find::listed_name(listed[p]))};
        if (!label.empty()) row.row_label = std::move(label);
        rows.emplace(number, std::move(row));
    }
    return listed.size();
}

void settle_cursor(const DrakeDesktop& desktop) { desktop.clock()->sleep_for(timed_call::seconds(grid::CURSOR_SETTLE_S)); }

void scroll_to_top(const DrakeDesktop& desktop, const Element& grid, const Columns& columns, RowMap& rows) {
    for (int page = 0; page < _MAX_GRID_PAGES && !rows.contains(0); ++page) {
        const auto listed = _get_grid_rows(grid);
        if (listed.empty() || !grid::move_cursor_to_row(listed.front())) return;
        settle_cursor(desktop);
        const auto before = rows.size();
        collect(grid, columns, rows);
        if (rows.size() == before) return;
    }
}

void page_in(const DrakeDesktop& desktop, const Element& grid, const Columns& columns, RowMap& rows, std::size_t total) {
    scroll_to_top(desktop, grid, columns, rows);
    if (rows.size() >= total) return;
    for (int page = 0; page < _MAX_GRID_PAGES; ++page) {
        const auto listed = _get_grid_rows(grid);
        if (listed.empty() || !grid::move_cursor_to_row(listed.back())) return;
        settle_cursor(desktop);
        const auto before = rows.size();
        collect(grid, columns, rows);
        if (rows.size() >= total) {
            log.info("read_grid_snapshot: paged in {} row(s) over {} page(s)", total - before, page + 1);
            return;
        }
        if (rows.size() == before) return;
    }
}
}  // namespace

GridSnapshotIncomplete::GridSnapshotIncomplete(int total, int realized)
    : std::runtime_error("Drake reports " + std::to_string(total) + " rows on this grid but only " +
                         std::to_string(realized) +
                         " could be read \u2014 the rest are below the fold and UIA has not realized them. Refusing to "
                         "match against a partial grid, which would read existing records as missing.") {}

Columns columns_worth_reading(const contracts::DesktopRecordListConfig* list) {
    if (!list) return std::nullopt;
    std::set<std::int64_t> columns{0, list->match_col_index};
    if (list->match_fallback_col_index) columns.insert(*list->match_fallback_col_index);
    if (list->verify_col_index) columns.insert(*list->verify_col_index);
    for (const auto& extra : list->extra_identity_columns) columns.insert(extra.col_index);
    return columns;
}

std::vector<contracts::DesktopGridRow> read_grid_snapshot(const DrakeDesktop& desktop, const Element& grid,
                                                          const contracts::DesktopRecordListConfig* list) {
    const auto columns = columns_worth_reading(list);
    RowMap rows;
    collect(grid, columns, rows);
    const auto total = grid::reported_row_total(grid);
    if (total && static_cast<std::size_t>(*total) > rows.size())
        page_in(desktop, grid, columns, rows, static_cast<std::size_t>(*total));
    if (total && static_cast<std::size_t>(*total) > rows.size())
        throw GridSnapshotIncomplete(*total, static_cast<int>(rows.size()));
    std::vector<contracts::DesktopGridRow> out;
    out.reserve(rows.size());
    for (auto& [number, row] : rows) out.push_back(std::move(row));
    return out;
}

std::vector<contracts::DesktopGridRow> ReusableGridSnapshot::rows(const DrakeDesktop& desktop, const Element& grid,
                                                                  const contracts::DesktopRecordListConfig* list) {
    const auto total = grid::reported_row_total(grid);
    if (rows_ && total && total == total_) {
        log.info("read_grid_snapshot: reusing the last read \u2014 Drake still reports {} row(s)", *total);
        return *rows_;
    }
    auto read = read_grid_snapshot(desktop, grid, list);
    total_ = total ? total : std::optional<int>(static_cast<int>(read.size()));
    rows_ = read;
    return read;
}

}  // namespace lumenook_desktop::automation::drake::record_list

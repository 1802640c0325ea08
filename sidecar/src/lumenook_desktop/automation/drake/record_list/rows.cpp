#include "lumenook_desktop/automation/drake/record_list/rows.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"
#include "lumenook_desktop/automation/drake/record_list/gestures.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace {

std::optional<int> gutter_number(const Element& row) {
    const auto cells = _get_row_cells(row);
    if (cells.empty()) return std::nullopt;
    const auto text = _read_cell_text(cells.front());
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

MaybeElement _find_row_by_number(const DrakeDesktop& desktop, const Element& grid, int row_number) {
    if (row_number < 0) return std::nullopt;
    const int wanted = row_number + 1;
    std::optional<std::pair<int, int>> previous_span;
    for (int page = 0; page < _MAX_SELECT_PAGES; ++page) {
        const auto rows = _get_grid_rows(grid);
        if (rows.empty()) return std::nullopt;
        std::optional<std::pair<int, int>> span;  // lowest and highest gutter seen
        std::size_t lowest_at = 0;
        std::size_t highest_at = 0;
        for (std::size_t p = 0; p < rows.size(); ++p) {
            const auto number = gutter_number(rows[p]);
            if (!number) continue;
            if (*number == wanted) return rows[p];
            if (!span) span = std::pair{*number, *number};
            if (*number <= span->first) {
                span->first = *number;
                lowest_at = p;
            }
            if (*number >= span->second) {
                span->second = *number;
                highest_at = p;
            }
        }
        if (!span) {
            // The picker: no numeric gutter and no virtualisation, so the list position is the row.
            if (static_cast<std::size_t>(row_number) < rows.size()) return rows[static_cast<std::size_t>(row_number)];
            return std::nullopt;
        }
        if (previous_span == span) return std::nullopt;
        previous_span = span;
        const auto& toward = wanted < span->first ? rows[lowest_at] : rows[highest_at];
        if (!grid::move_cursor_to_row(toward)) return std::nullopt;
        desktop.clock()->sleep_for(timed_call::seconds(grid::CURSOR_SETTLE_S));
    }
    return std::nullopt;
}

bool _select_row_by_index(const DrakeDesktop& desktop, const Element& grid, int row_index, bool accept_unverified) {
    try {
        const auto row = _find_row_by_number(desktop, grid, row_index);
        if (!row) {
            log.warning("record_list: row index {} is not on this grid (realized {} row(s))", row_index,
                        _get_grid_rows(grid).size());
            return false;
        }
        if (!_select_grid_row_control(desktop, *row, row_index, grid, accept_unverified)) {
            log.warning("record_list: row index {} never reported selected \u2014 refusing to open its detail", row_index);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        log.debug("record_list: selecting row index {} failed \u2014 {}", row_index, e.what());
        return false;
    }
}

bool _select_new_row(const DrakeDesktop& desktop, const Element& grid, const std::string& new_row_label,
                     bool accept_unverified) {
    const std::string label{lumenook::common::text::trim_white_space(new_row_label)};
    const auto rows = _get_grid_rows(grid);
    for (std::size_t p = 0; p < rows.size(); ++p) {
        std::vector<std::string> texts{uia_find::listed_name(rows[p])};
        for (const auto& cell : _get_row_cells(rows[p])) texts.push_back(_read_cell_text(cell));
        const bool labelled = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return surface::contains_ignoring_case(text, label);
        });
        if (!labelled) continue;
        if (_select_grid_row_control(desktop, rows[p], static_cast<int>(p), grid, accept_unverified)) return true;
        log.warning("_select_new_row: row '{}' never reported selected", label);
    }
    return false;
}

}  // namespace lumenook_desktop::automation::drake::record_list

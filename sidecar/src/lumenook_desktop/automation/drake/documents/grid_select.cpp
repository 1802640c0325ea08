#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger grid_select_log{"lumenook_desktop.automation.drake.documents.grid_select"};

// The children whose name starts with `prefix`, stopping after `limit` of them; a read error ends
// the list with what was gathered. Their names, values and selection states come with the listing, in
// one cross-process call.
std::vector<Element> children_named(const Element& parent, std::string_view prefix, std::size_t limit) {
    static const uia::CacheRequest listed{.properties = {uia::UIA_NamePropertyId, uia::UIA_LegacyIAccessibleValuePropertyId,
                                                         uia::UIA_LegacyIAccessibleStatePropertyId}};
    std::vector<Element> out;
    if (!parent.raw) return out;
    try {
        for (auto& raw : uia_find::raw_children(parent, listed)) {
            if (out.size() >= limit) break;
            if (uia_find::searched_name(*raw).starts_with(prefix)) out.push_back(Element{parent.client, std::move(raw)});
        }
    } catch (const uia::ComError&) {
    }
    return out;
}
// Whether a keystroke now would reach the grid: the window in front and the grid holding the focus.
bool keys_reach_grid(const DrakeDesktop& desktop, w::HWND front, const Element& grid) {
    auto* win32 = desktop.win32();
    if (!win32 || front == 0 || !grid.raw) return false;
    try {
        return win32->GetForegroundWindow() == front && grid.raw->CurrentHasKeyboardFocus();
    } catch (const std::exception&) {
        return false;
    }
}

// Real keystrokes into one grid, each sent only while they would reach it.
class GridKeys {
public:
    GridKeys(const DrakeDesktop& desktop, const Element& window, const Element& grid)
        : desktop_(desktop), grid_(grid), front_(connection::get_hwnd(window)) {
        connection::focus_window(desktop, window);
        try {
            grid.raw->SetFocus();
        } catch (const std::exception& e) {
            grid_select_log.debug("grid keys: focusing the grid raised \u2014 {}", e.what());
        }
    }

    // The keys pressed in order and released in reverse, then the pause; false (nothing sent) when
    // the window is not in front or the grid lost the focus.
    bool stroke(std::initializer_list<int> keys) {
        if (!keys_reach_grid(desktop_, front_, grid_)) return false;
        try {
            // One batch right after the check: nothing of the preparer's can come between.
            const auto inputs = w::chord_inputs(keys);
            if (desktop_.win32()->SendInput(inputs) != inputs.size()) return false;
        } catch (const std::exception& e) {
            grid_select_log.debug("grid keys: a keystroke raised \u2014 {}", e.what());
            return false;
        }
        desktop_.clock()->sleep_for(timed_call::seconds(KEY_PAUSE_SECONDS));
        return true;
    }

private:
    const DrakeDesktop& desktop_;
    const Element& grid_;
    w::HWND front_;
};

bool is_one_run(const RowPositions& run) {
    if (run.empty() || run.front() < 0) return false;
    for (std::size_t i = 1; i < run.size(); ++i)
        if (run[i] != run[i - 1] + 1) return false;
    return true;
}
}  // namespace

std::vector<Element> grid_rows(const Element& grid) { return children_named(grid, DATA_ROW_PREFIX, SIZE_MAX); }

MaybeElement name_cell(const Element& row) {
    auto cells = children_named(row, NAME_CELL_PREFIX, 1);
    if (cells.empty()) return std::nullopt;
    return std::move(cells.front());
}

std::optional<int> grid_item_count(const Element& grid) {
    if (!grid.raw) return std::nullopt;
    try {
        const auto value = grid.raw->GetCurrentPropertyValue(uia::UIA_GridRowCountPropertyId);
        if (const auto* count = std::get_if<std::int64_t>(&value)) return static_cast<int>(*count);
    } catch (const uia::ComError&) {
    }
    return std::nullopt;
}

std::optional<RowPositions> read_selected_positions(const Element& grid) {
    RowPositions selected;
    bool any_read = false;
    const auto rows = grid_rows(grid);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto state = legacy_state(rows[i]);
        if (!state) {
            // Row and Name cell carry the same bit (the grid selects whole rows).
            if (const auto cell = name_cell(rows[i])) state = legacy_state(*cell);
        }
        if (!state) continue;
        any_read = true;
        if (*state & STATE_SELECTED) selected.push_back(static_cast<int>(i));
    }
    if (!any_read) return std::nullopt;
    return selected;
}

std::string positions_text(const RowPositions& positions) { return fmt::format("[{}]", fmt::join(positions, ", ")); }

std::string verify_selection(const Element& grid, const RowPositions& intended, const std::string& subject) {
    const auto selected = read_selected_positions(grid);
    if (!selected) {
        grid_select_log.warning("verify_selection: {} would not say what was selected", subject);
        return fmt::format("{} would not say what was selected, so the step was stopped rather than risk acting on the wrong row",
                           subject);
    }
    if (*selected != intended) {
        grid_select_log.warning("verify_selection: {} selected {} instead of {}", subject, positions_text(*selected),
                                positions_text(intended));
        return fmt::format("{} selected row(s) {} instead of {}, so the step was stopped", subject,
                           positions_text(*selected), positions_text(intended));
    }
    return {};
}

std::string select_row_run(const DrakeDesktop& desktop, const Element& window, const Element& grid, const RowPositions& run,
                           const std::string& subject) {
    const auto failed = [&subject] {
        grid_select_log.warning("select_row_run: {} could not be focused", subject);
        return fmt::format("{} could not be focused to select the intended rows", subject);
    };
    if (!is_one_run(run)) {
        grid_select_log.error("select_row_run: {} was asked for {}, not one run of rows", subject, positions_text(run));
        return fmt::format("{} was asked to select rows {}, which are not one run", subject, positions_text(run));
    }
    GridKeys keys(desktop, window, grid);
    if (!keys.stroke({w::VK_CONTROL, w::VK_HOME})) return failed();
    for (int i = 0; i < run.front(); ++i)
        if (!keys.stroke({w::VK_DOWN})) return failed();
    for (std::size_t i = 1; i < run.size(); ++i)
        if (!keys.stroke({w::VK_SHIFT, w::VK_DOWN})) return failed();
    return {};
}

std::string select_every_row(const DrakeDesktop& desktop, const Element& window, const Element& grid,
                             const std::string& subject) {
    GridKeys keys(desktop, window, grid);
    if (keys.stroke({w::VK_CONTROL, 'A'})) return {};
    grid_select_log.warning("select_every_row: {} could not be focused", subject);
    return fmt::format("{} could not be focused to select its rows", subject);
}

}  // namespace lumenook_desktop::automation::drake::documents

#pragma once
// Reading and checking the selection of Drake Documents' grids ("DataGridView1", the portal file
// list, and "dgvClientList", the portal account list). Their Selection pattern and per-row selected
// property are not implemented: a row's selection shows only as bit 2 of its legacy accessible State
// (the row's own, or its Name cell's). Failure phrases name the grid by the caller's subject and carry
// no final full stop.
//
// Rows are selected with real keystrokes (pointer clicks with Ctrl or Shift held show a highlight but
// copy only the anchor row). Real keys go to whatever window holds the keyboard, so before every
// keystroke Drake Documents must be in front with the grid focused, else the gesture stops there.
// Nothing is read between keystrokes: the read-back, not the gesture, decides what was selected.
// Threading: the calling thread (the one Drake operation's worker); pauses on the desktop's Clock.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr const char* DATA_ROW_PREFIX = "Row ";  // the header row, "Top Row", does not start so
inline constexpr const char* NAME_CELL_PREFIX = "Name ";
inline constexpr int STATE_SELECTED = 0x2;
inline constexpr double KEY_PAUSE_SECONDS = 0.15;

// Row positions counted from 0 in grid order, ascending.
using RowPositions = std::vector<int>;

// The grid's children whose name starts with "Row ", in order; a read error ends the list there.
std::vector<Element> grid_rows(const Element& grid);
// The row's first child whose name starts with "Name ", or nothing.
MaybeElement name_cell(const Element& row);
// How many items the grid itself reports (its data rows, the header row and any scroll bars), or
// nothing when it cannot be read.
std::optional<int> grid_item_count(const Element& grid);
// The selected positions; nothing when no row's State (nor its Name cell's) could be read, which is
// not the same as no row selected.
std::optional<RowPositions> read_selected_positions(const Element& grid);
// Empty text when the selection is exactly `intended`, else a failure phrase.
std::string verify_selection(const Element& grid, const RowPositions& intended, const std::string& subject);
// Ctrl+Home, Down to the run's first position, Shift+Down over the rest of it. `run` is one contiguous,
// ascending run of positions; `window` is the top-level window that must stay in front. Empty text
// when every keystroke was sent, else a failure phrase.
std::string select_row_run(const DrakeDesktop& desktop, const Element& window, const Element& grid, const RowPositions& run,
                           const std::string& subject);
// Ctrl+A on the focused grid; empty text when it was sent, else a failure phrase.
std::string select_every_row(const DrakeDesktop& desktop, const Element& window, const Element& grid,
                             const std::string& subject);
// "[1, 2]".
std::string positions_text(const RowPositions& positions);

}  // namespace lumenook_desktop::automation::drake::documents

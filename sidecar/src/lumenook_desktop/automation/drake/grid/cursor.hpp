#pragma once
// The row cursor of Drake's grids: Drake exposes no working row selection, so the current row is
// moved by a LegacyIAccessible Select on a row's first data cell and read back from the "Row: N of M"
// indicator of the grid's window. Without a verified move every record after the first would reuse
// the first row. The Existing Forms picker's grid has no indicator: its reads answer nothing.
// Threading: the run's automation thread; the memo of kinds without an indicator has its own lock.
// None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::grid {

inline constexpr const char* CURSOR_INDICATOR_AID = "txtInstance";
inline constexpr int SELFLAG_TAKEFOCUS = 1;
inline constexpr double CURSOR_SETTLE_S = 0.25;
inline constexpr int INDICATOR_ANCESTORS = 4;
inline constexpr int INDICATOR_DEPTH = 3;

// The indicator's trimmed text, looked for under the anchor and up to three of its parents: by
// FindFirst at every level, then by the slower searches FindFirst can miss. A grid kind (the anchor's
// AutomationId) whose every search found none is remembered until `forget_cursor_indicators`, and a
// later read of that kind asks FindFirst alone: Drake builds every grid of a kind alike, and the
// Existing Forms picker's, read back after every move, has none.
std::optional<std::string> read_cursor_indicator(const Element& anchor);
// Forgets the grid kinds known to have no indicator (at every run's start).
void forget_cursor_indicators();
// N - 1 of "Row: N of M".
std::optional<int> read_current_row_index(const Element& anchor);
// M of "Row: N of M"; it counts Drake's trailing blank row.
std::optional<int> reported_row_total(const Element& anchor);
// The row's first data cell: cell 1 when the row has more than one cell (cell 0 is the row-number
// gutter), else cell 0, else nothing.
MaybeElement first_data_cell(const Element& row);
// Invokes the move onto the row (cell 1, else cell 0); whether the gesture was invoked, not verified.
bool move_cursor_to_row(const Element& row);
// Whether the indicator under `anchor` reads the expected zero-based row; nothing without an indicator.
std::optional<bool> row_cursor_landed(const Element& anchor, int expected_row);
// Moves onto the row and reads the move back (under `anchor`, default the row): true confirmed, false
// confirmed elsewhere (or the gesture failed while an indicator is readable), nothing to check against.
std::optional<bool> select_row_verified(const DrakeDesktop& desktop, const Element& row, int expected_row,
                                        const MaybeElement& anchor = std::nullopt);

}  // namespace lumenook_desktop::automation::drake::grid

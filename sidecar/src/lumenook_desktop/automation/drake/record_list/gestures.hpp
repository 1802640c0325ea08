#pragma once
// Moving a list grid's cursor onto a row and proving it moved. Drake's grids may ignore a selection
// gesture without any error, leaving the cursor on the old row, and the detail that opens then holds
// the previous record: every move is read back, from Drake's "Row: N of M" indicator when the row's
// number is known, else from the row's own selection state.
//
// Three gestures, in this default order: `legacy_cell_select` (the legacy select with take-focus on
// the row's first data cell, the only gesture Drake's own grids obey), `selection_item` (the row's
// SelectionItem select) and `mouse` (a click posted to the grid's window at the row's centre; the
// Existing Forms picker's rows honour the last two and ignore the first). A process-wide memo keyed by
// the row's class name leads with the gesture that last verifiably landed on rows of that class; it
// only reorders and is never cleared (Drake re-creates the picker for every record, its rows keep
// their type).
//
// A move that nothing can read back is accepted only when the caller says an identity check of the
// opened record follows (`accept_unverified`); otherwise it counts as not landed.
// Threading: the run's automation thread; the memo has its own lock. None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::record_list {

inline constexpr const char* GESTURE_LEGACY_CELL_SELECT = "legacy_cell_select";
inline constexpr const char* GESTURE_SELECTION_ITEM = "selection_item";
inline constexpr const char* GESTURE_MOUSE = "mouse";

// The row's SelectionItem state; nothing when it cannot be read.
std::optional<bool> row_selection_state(const Element& row);

// Whether the cursor was confirmed on the row (`row_number` zero-based, when known; `anchor` an
// element inside the grid's window).
bool _select_grid_row_control(const DrakeDesktop& desktop, const Element& row, std::optional<int> row_number,
                              const Element& anchor, bool accept_unverified);

// The gesture the memo leads with for rows of that class, or nothing (for tests and logs).
std::optional<std::string> remembered_gesture(const std::string& row_class);

}  // namespace lumenook_desktop::automation::drake::record_list

#pragma once
// Choosing a row of a list grid: by Drake's own row number (paging a virtualised grid until that row
// is realized) or by the new-record row's label, each confirmed by reading the cursor back (gestures).
// Rows are found by the number in Drake's gutter, not by list position: on a virtualised grid the two
// stop agreeing as soon as anything scrolls, and the row matcher was shown the same numbers.
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::record_list {

inline constexpr int _MAX_SELECT_PAGES = 400;

// The realized row whose gutter reads `row_number` + 1, paging the cursor towards it; on a grid
// without numeric gutters (the picker) the row at that list position. Nothing when not reachable.
MaybeElement _find_row_by_number(const DrakeDesktop& desktop, const Element& grid, int row_number);
// True once the cursor has been confirmed on the zero-based row.
bool _select_row_by_index(const DrakeDesktop& desktop, const Element& grid, int row_index, bool accept_unverified);
// True when a row whose own text or a cell's text contains the label (trimmed, ignoring case) was
// selected and confirmed.
bool _select_new_row(const DrakeDesktop& desktop, const Element& grid, const std::string& new_row_label,
                     bool accept_unverified);

}  // namespace lumenook_desktop::automation::drake::record_list

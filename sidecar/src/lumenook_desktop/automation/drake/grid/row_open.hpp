#pragma once
// Opening one grid row's detail page. The cursor is moved onto the row and read back first: a page
// opened while the cursor sits elsewhere belongs to another record. The page is opened by the grid
// window's Item Detail button, else by a double click on the row; both are mouse gestures, posted to
// Drake's window at the element's centre, with a real click only where the click guard proves Drake's
// window is on top (a real click lands on whatever lies above Drake).
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <functional>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::grid {

// The mouse gesture of the row flow: a click posted at the element's centre, then, when `landed`
// says it did nothing, a real click there if the click guard allows one. Whether it landed; the
// refusal's reason in `refused` when no gesture could be made to land.
bool click_until(const DrakeDesktop& desktop, const Element& element, const std::function<bool()>& landed,
                 std::string* refused = nullptr);

// Moves the grid's cursor onto the row and reads it back: a definite answer is the answer; with no
// indicator to read, the row's first data cell is clicked (unverified) and the answer is true.
bool _select_row(const DrakeDesktop& desktop, const Element& grid, const Element& row, int row_index);

// The detail page of the zero-based row, now the active form; nothing when the grid is not there,
// the row is missing, the cursor landed elsewhere or the page did not open.
MaybeElement _open_row_detail(const DrakeDesktop& desktop, const Element& grid_window, int row_index,
                              const std::optional<std::string>& grid_aid, const MaybeElement& menu);

}  // namespace lumenook_desktop::automation::drake::grid

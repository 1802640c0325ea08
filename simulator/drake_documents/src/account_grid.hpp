#pragma once
// The account grids of the simulated Drake Documents (the Client List's and the attach panel's), and
// the keys every grid of the program answers. Internal to the model.
//
// A grid lists a header row "Top Row", a data row "Row i" per entry (its legacy Value the whole row,
// its legacy State carrying the selection bit, as does its Name cell "Name Row i"), and two scroll
// bars. The keys act on the focused grid as Drake's do: Ctrl+Home highlights the first row, Down the
// next one, Shift+Down extends the run from its anchor by one row, Ctrl+A selects every row. A change
// of the rows puts the highlight back on the first row.
#include <string>
#include <vector>

#include "simulator/desktop.hpp"

namespace lumenook::simulator::drake_documents::detail {

// Replaces the grid's children by the header, one row per value (row 0 highlighted) and the scroll
// bars; the grid's item count becomes rows + `extra_items`.
void fill_grid_rows(Desktop& desktop, const NodePtr& grid, const std::vector<std::string>& values, int extra_items);
// Wires the grid keys to the grid.
void answer_grid_keys(const std::shared_ptr<Desktop>& desktop, const NodePtr& grid);
// The positions of the selected data rows.
std::vector<int> selected_rows(const NodePtr& grid);

}  // namespace lumenook::simulator::drake_documents::detail

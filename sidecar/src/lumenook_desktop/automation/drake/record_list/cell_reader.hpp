#pragma once
// Reading a grid cell's display text. Cells are slow to read (empty ones slowest), and the automation
// wrapper labels an empty cell with its own words, which must never be taken for a value: a row
// matched on them matches the wrong record. Never raises.
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake::record_list {

// Trimmed; the wrapper's "Column Display Index" labels and "System.Object[]" become empty.
std::string clean_cell_text(const std::string& text);
// The first non-empty cleaned text of: the window text, the Name, the LegacyIAccessible Value, the
// Value pattern's value.
std::string element_text(const MaybeElement& element);
// What element_text reads, for a listing of cells to fetch with them: cells listed so are read
// without a call of their own.
const platform::uia::CacheRequest& cell_text_request();
// The cell's own text; when empty, the first non-empty text among its descendants; else empty.
std::string _read_cell_text(const MaybeElement& cell);

}  // namespace lumenook_desktop::automation::drake::record_list

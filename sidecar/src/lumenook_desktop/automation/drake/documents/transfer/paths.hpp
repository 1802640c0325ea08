#pragma once
// The Client Files pane's hidden "Full Path" column (the sixth Text child of each list item). The
// pane keeps its listing per client until another client is selected, so diffing its paths against
// those seen before, never counting rows, is what tells this sync's files apart.
// Threading: the one Drake operation's worker.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

// The Full Path values the pane lists, in pane order; empty when the pane is absent (logged).
std::vector<std::string> read_pane_paths(const Element& window);
std::set<std::string> read_all_file_paths(const Element& window);
// The listed values not among `seen`, in pane order.
std::vector<std::string> read_new_file_paths(const Element& window, const std::set<std::string>& seen);
// The part before the last backslash of the first path that holds one; nothing when none does.
std::optional<std::string> destination_folder(const std::vector<std::string>& paths);

}  // namespace lumenook_desktop::automation::drake::documents::transfer

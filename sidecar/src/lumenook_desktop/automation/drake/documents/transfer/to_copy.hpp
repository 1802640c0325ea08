#pragma once
// Which of the listed portal files are still pending for this client. The pane may list files that
// are no longer on disk (it refreshes only when another client is selected), so the snapshot is
// reconciled with the disk first; a folder that cannot be checked is trusted as listed, so that a
// folder out of reach does not bring every document in again.
// Threading: the one Drake operation's worker.
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/fs.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

// One data row of the portal file grid, from its legacy Value (the cells joined by ";").
struct SourceRow {
    std::string label{};       // field 1 trimmed, as shown
    std::string name{};        // field 1 trimmed and case-folded
    std::string type_label{};  // field 2 trimmed and case-folded
    bool folder() const { return type_label == "folder"; }
    bool file() const { return !name.empty() && !folder(); }
};
SourceRow parse_source_row(const std::string& value);
std::vector<SourceRow> read_source_rows(const Element& grid);

// The snapshot's paths that still stand: on disk, or in a folder that does not exist or cannot be
// checked (trusted), or without a backslash.
std::vector<std::string> reconcile_with_disk(const std::set<std::string>& snapshot, platform::fs::Api* fs);

struct Pending {
    std::vector<int> positions{};  // pending file rows, ascending
    std::vector<int> collisions{};  // those of them whose name this run took from another folder
    int skipped_already_present = 0;
};
// Folder and unreadable rows are never pending: Drake's paste drops folders silently.
Pending pending_rows(const std::vector<SourceRow>& rows, const std::vector<std::string>& kept_paths,
                     const std::set<std::string>& taken_names);

}  // namespace lumenook_desktop::automation::drake::documents::transfer

#pragma once
// The records the portal copy and the folder walk answer with. Plain data.
#include <string>
#include <vector>

namespace lumenook_desktop::automation::drake::documents::transfer {

// Every client selection leaves another undrawn copy of the file grid ahead of the drawn one, and a
// copy answers the selection keys and their read-back as if it were live: it is always looked up with
// `find_live_by_aid`, never by the first match.
inline constexpr const char* FILE_GRID_AID = "DataGridView1";
inline constexpr const char* CLIENT_FILES_PANE_AID = "DdmListView1";
inline constexpr const char* FILE_GRID_SUBJECT = "the portal file list";
inline constexpr int FILES_PER_CLIENT = 200;

// One copy pass at the level the portal panel shows.
struct CopyOutcome {
    int copied = 0;  // files that arrived, each counted (two documents of one name are two)
    int skipped_already_present = 0;
    int remaining = 0;  // pending files not copied
    std::string error{};
    std::vector<std::string> landed_paths{};  // absolute, sorted
    std::vector<std::string> collisions{};    // names this run had already taken from another folder
    bool budget_spent = false;                // files were left waiting because the budget ran out
};

enum class FolderReason {
    documents_to_preparer, year_folder, nested_year_folder, saved_path, descendant,
    other_year_folder, no_rule_matched, unreadable, depth_cap, folder_cap,
};
const char* reason_text(FolderReason reason);
bool in_scope(FolderReason reason);

// One folder opened or declined; `path` relative to "Documents to Preparer".
struct FolderRecord {
    std::vector<std::string> path{};
    FolderReason reason = FolderReason::documents_to_preparer;
    int copied = 0;
    int skipped_already_present = 0;
    std::string error{};
};

struct WalkOutcome {
    int copied = 0;
    int skipped_already_present = 0;
    int remaining = 0;
    std::string error{};  // the walk's own; a folder's failure stands in its record
    std::vector<std::string> landed_paths{};  // sorted
    std::vector<FolderRecord> folders{};      // in visiting order
    std::vector<std::string> collisions{};    // distinct, sorted
};

}  // namespace lumenook_desktop::automation::drake::documents::transfer

#pragma once
// Which cabinet Drake Documents shows, the status bar's reading of the selected node, and the
// "Cabinet Mismatch" notice that blocks every gesture until its OK is pressed. The cabinet decides
// where a paste lands, so it is read, never guessed.
// Threading: the one Drake operation's worker; keeps no state.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

inline constexpr const char* TREE_PANE_AID = "FrmTreeView";
inline constexpr const char* SEARCH_PANE_AID = "FrmSearchArchive";
inline constexpr const char* ARCHIVE_TREE_AID = "DdmTree1";
inline constexpr const char* STATUS_BAR_AID = "StatusStrip1";
inline constexpr const char* MISMATCH_TITLE = "Drake Documents Cabinet Mismatch";
inline constexpr const char* MISMATCH_OK_AID = "2";
inline constexpr double NOTICE_POLL_SECONDS = 0.25;
inline constexpr double NOTICE_AFTER_LAUNCH_SECONDS = 2.0;
inline constexpr double WORKING_AFTER_NOTICE_SECONDS = 5.0;

// The wire words "working", "archive", "unknown".
enum class Cabinet { working, archive, unknown };
const char* cabinet_name(Cabinet cabinet);
// "the Working Cabinet", "the Archive Cabinet", "no recognisable cabinet".
const char* cabinet_label(Cabinet cabinet);

struct CabinetReading {
    Cabinet cabinet = Cabinet::unknown;
    std::optional<std::string> archive_root{};
};

CabinetReading read_cabinet(const Element& window);
// The status bar's texts, in order; empty when it is absent or unreadable.
std::vector<std::string> status_texts(const Element& window);
// The status bar's second text trimmed: the selected node's path below the cabinet's root.
std::string selected_path(const Element& window);
// True when the notice was found (looking for up to `wait` seconds; 0 looks once) and dismissed.
bool dismiss_cabinet_mismatch(const DrakeDesktop& desktop, const Element& window, double wait);

}  // namespace lumenook_desktop::automation::drake::documents::roster

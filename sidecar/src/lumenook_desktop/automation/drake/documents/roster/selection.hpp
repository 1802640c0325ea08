#pragma once
// Selecting the sync's destination: the client's item in the Working Cabinet tree, or the client's
// year folder in the Archive Cabinet, and the reselect that makes the Client Files pane reload (it
// reloads only when the selected node changes, so a reselect selects away and back). Items are
// selected without moving the pointer; an item that will not select is reported, never clicked.
// Failures are lower-case phrases without a final full stop, for callers to embed.
// Threading: the one Drake operation's worker; keeps no state beyond the learned tab offsets.
#include <functional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

inline constexpr double ARCHIVE_EXPAND_WAIT_SECONDS = 3.0;
inline constexpr double ARCHIVE_CONFIRM_WAIT_SECONDS = 3.0;
inline constexpr double ARCHIVE_POLL_SECONDS = 0.2;

// Selects without the pointer: SelectionItem Select, else the legacy select with focus and selection.
bool select_without_pointer(const Element& item);

std::string select_client(const DrakeDesktop& desktop, const Element& window, const std::string& match_key);
std::string refresh_client_selection(const DrakeDesktop& desktop, const Element& window, const std::string& match_key);
std::string select_archive_folder(const DrakeDesktop& desktop, const Element& window, const std::vector<std::string>& segments);
std::string refresh_archive_selection(const DrakeDesktop& desktop, const Element& window, const std::vector<std::string>& segments);

struct SyncSelection {
    std::string failure{};
    Cabinet cabinet = Cabinet::unknown;
    // Reloads the Client Files pane on the same destination; an empty phrase on success.
    std::function<std::string()> refresh{};
};
SyncSelection select_for_sync(const DrakeDesktop& desktop, const Element& window, const std::string& match_key,
                              const std::vector<std::string>& archive_path);

}  // namespace lumenook_desktop::automation::drake::documents::roster

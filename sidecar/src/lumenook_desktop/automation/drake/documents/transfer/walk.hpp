#pragma once
// The walk of a client's "Documents to Preparer": the loose files, then the folders the tax-year
// rules choose (a year folder, or a year folder one level inside a base folder), then the firm's
// saved folder paths, every chosen folder copied whole down to 5 levels, at most 40 folders opened
// and 200 files copied per client. Every folder opened or declined gets a record, so documents filed
// where the rules do not reach show in the report instead of as an empty cabinet.
// Threading: the one Drake operation's worker; the walk's state belongs to it alone.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/scope.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/fs.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

inline constexpr int DEEPEST_LEVEL = 5;
inline constexpr int FOLDERS_PER_CLIENT = 40;
inline constexpr const char* MSG_DEPTH_CAP =
    "This client's folders go deeper than 5 levels, so the sync stopped there. Everything above that level was copied.";
inline constexpr const char* MSG_FOLDER_CAP =
    "This client has more than 40 folders, so the sync stopped there. Everything up to that point was copied.";

struct WalkRequest {
    std::set<std::string> snapshot{};  // the pane's paths before the walk
    std::optional<int> tax_year{};
    std::vector<SavedPath> saved_paths{};
    // Reloads the Client Files pane on the client (which takes the portal panel to its root).
    std::function<std::string()> reselect{};
};

// Runs from "Documents to Preparer", opened already.
WalkOutcome walk_and_copy(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                          const WalkRequest& request);

}  // namespace lumenook_desktop::automation::drake::documents::transfer

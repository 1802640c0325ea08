#include "lumenook_desktop/automation/drake/documents/sync_result.hpp"

#include <fmt/format.h>

namespace lumenook_desktop::automation::drake::documents::sync_result {

contracts::DocumentsSyncResult build(const transfer::WalkOutcome& walk, std::vector<std::string> file_paths,
                                     std::optional<contracts::PortalAccount> attached) {
    contracts::DocumentsSyncResult result;
    result.success = walk.error.empty();
    result.file_paths = std::move(file_paths);
    result.attached_account = std::move(attached);
    result.skipped_already_present = walk.skipped_already_present;
    result.remaining = walk.error.empty() ? 0 : walk.remaining;
    for (const auto& folder : walk.folders)
        result.folders_visited.push_back({.path = folder.path, .reason = transfer::reason_text(folder.reason),
                                          .in_scope = transfer::in_scope(folder.reason), .copied = folder.copied,
                                          .skipped_already_present = folder.skipped_already_present,
                                          .error = folder.error});
    result.collisions = walk.collisions;
    if (!walk.error.empty()) {
        result.message = walk.error;
        return result;
    }
    if (walk.copied > 0 || walk.skipped_already_present == 0) {
        result.message = fmt::format("Synced {} file(s).", walk.copied);
    } else {
        result.message = fmt::format("Already up to date \u2014 {} file(s) were already in Client Files.",
                                     walk.skipped_already_present);
    }
    if (!walk.collisions.empty())
        result.message += fmt::format(
            " {} file name(s) arrived from more than one folder, so Drake kept both copies under slightly different names.",
            walk.collisions.size());
    return result;
}

}  // namespace lumenook_desktop::automation::drake::documents::sync_result

#pragma once
// Where a stored staging path may lead: only to a file inside the staging folder. A `staging_path`
// column is read back from the database, so before the host reads or deletes what it names, the path
// is resolved (links followed, "." and ".." gone) and must lie inside the resolved staging folder; a
// path that leads anywhere else is refused and never opened or deleted.
//
//     auto staged = resolve_contained_staging_path(fs, layout.paths.staging_folder, *record.staging_path);
//     if (!staged) return tl::unexpected(db::DatabaseError::io(staged.error().message));
//
// Threading: any thread; blocks on the file system.
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

struct StagingPathError {
    enum class Kind {
        Outside,      // "staging path outside allowed directory"
        Missing,      // nothing is there (or the staging folder itself is missing)
        Unreadable,   // the system refused to resolve it
    };
    Kind kind = Kind::Outside;
    std::string message;
};

inline constexpr std::string_view kStagingPathOutside = "staging path outside allowed directory";

// The canonical path of the staged copy `staging_path` names, when it is a file inside `staging_folder`
// (the folder itself does not count).
tl::expected<std::filesystem::path, StagingPathError> resolve_contained_staging_path(
    platform::FileSystem& fs, const std::filesystem::path& staging_folder, std::string_view staging_path);

// Deletes the staged copy when it lies inside the staging folder. A copy already gone is fine; a path
// outside the folder is left alone and logged (without the path); another failure is logged at debug
// ("failed to remove staged copy during withdrawal"). Never fails.
void remove_contained_staged_copy(platform::FileSystem& fs, const std::filesystem::path& staging_folder,
                                  std::string_view staging_path);

}  // namespace lumenook_desktop_lib::document_drop::storage

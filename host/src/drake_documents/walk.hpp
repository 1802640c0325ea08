#pragma once
// The bounded folder walk under every disk read of the Drake cabinet: depth first with an explicit
// stack (the folder pushed last is read next), at most 200,000 entries read and 12 folder levels
// below the starting folder, reparse points (links, junctions) never followed, and every folder or
// entry that cannot be read kept as a `DrakeDocumentError` while the walk goes on.
//
// The walk reads through the FileSystem it is given and keeps nothing; call it from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::uint64_t kMaxWalkEntries = 200'000;
inline constexpr int kMaxWalkDepth = 12;

// A folder or entry that could not be read: the folder's path as text and a short reason.
struct DrakeDocumentError {
    std::string path;
    std::string reason;

    friend bool operator==(const DrakeDocumentError&, const DrakeDocumentError&) = default;
};

// "Not found", "Permission denied", or "Could not be read (<the failure's short description>)".
std::string drake_io_error_reason(const platform::FsError& error);
DrakeDocumentError document_error(const std::filesystem::path& path, const platform::FsError& error);

// True for a folder entry that is a folder once links are followed (a link or junction to a folder
// counts); reads the target's metadata only for reparse points.
bool is_folder_following_links(platform::FileSystem& fs, const std::filesystem::path& folder,
                               const platform::FolderEntry& entry);

// One entry the walk met that is not a reparse point; folders beyond the depth limit never get here.
struct WalkEntry {
    const platform::FolderEntry& entry;
    std::filesystem::path relative;  // below the starting folder, the entry's name last
    int depth;                       // the starting folder is 0, its entries 1
};

enum class WalkStep : std::uint8_t { Next, Enter, Stop };

struct WalkOutcome {
    std::vector<DrakeDocumentError> errors;
    std::uint64_t entries_visited = 0;
    bool truncated = false;
};

// Walks `listed` (the folder actually read, such as a canonical form) and reports paths built on
// `reported` (the form the caller knows). `visit` decides for each folder whether to enter it; the
// answer for other entries only matters when it is Stop, which ends the walk at once.
WalkOutcome walk_folder_tree(platform::FileSystem& fs, const std::filesystem::path& listed,
                             const std::filesystem::path& reported,
                             const std::function<WalkStep(const WalkEntry&)>& visit);

}  // namespace lumenook_desktop_lib::drake_documents

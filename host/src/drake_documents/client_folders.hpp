#pragma once
// The per-folder reads of the cabinet scan: the archive-style client folders below an archive or
// custom root, one archive client folder with its year folders, one working-cabinet client folder
// with its roster identity, and the document count of one place. Each read is bounded (200,000
// entries, 12 levels, 200 names per place) and never fails as a whole: what cannot be read becomes a
// `DrakeDocumentError` and the read goes on.
//
// Plain functions over the FileSystem; safe to run for many folders at once (parallel.hpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drake_documents/folder_numbers.hpp"
#include "drake_documents/roots.hpp"
#include "drake_documents/roster.hpp"
#include "drake_documents/walk.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::size_t kMaxPlaceNames = 200;
// The tax years an archive year folder's name (four ASCII digits) is read as.
inline constexpr std::int32_t kMinYearFolder = 1990;
inline constexpr std::int32_t kMaxYearFolder = 2100;

struct DrakeDocumentsLocation {
    std::filesystem::path path;
    DrakeRootKind cabinet = DrakeRootKind::Working;  // Working, or Archive for archive and custom roots
    std::optional<std::int32_t> tax_year;
    std::uint64_t file_count = 0;
    std::vector<std::string> file_names;  // at most 200, byte order
};

struct ArchiveClientFolder {
    std::string name;
    std::string identifier;
    std::filesystem::path path;
};

struct ArchiveClientFolders {
    std::vector<ArchiveClientFolder> candidates;  // in the order found
    std::vector<DrakeDocumentError> errors;
    std::uint64_t entries_visited = 0;
    bool truncated = false;
};

struct ArchiveClientScan {
    std::string name;
    std::string identifier;
    std::vector<DrakeDocumentsLocation> locations;
    std::vector<DrakeDocumentError> errors;
    std::uint64_t entries_visited = 0;
    bool truncated = false;
};

struct WorkingClientScan {
    std::filesystem::path folder;
    std::optional<std::string> name;
    std::optional<std::string> identifier;
    std::optional<std::string> email;
    std::optional<char32_t> entity_type;
    DrakeDocumentsLocation location;
    bool not_in_roster = false;
    bool blank_name = false;
    bool temporary_identifier = false;
    std::vector<DrakeDocumentError> errors;
    std::uint64_t entries_visited = 0;
    bool truncated = false;
};

// What every client folder of one working root is read against.
struct WorkingRootContext {
    bool trusted = false;
    std::optional<FolderOffset> offset;
    const DrakeRoster* roster = nullptr;
    std::int32_t tax_year = 0;
};

struct LocationFiles {
    std::uint64_t file_count = 0;
    std::vector<std::string> file_names;
    std::vector<DrakeDocumentError> errors;
    std::uint64_t entries_visited = 0;
    bool truncated = false;
};

// Walks the root for archive-style client folders; a candidate is not entered. `first_only` stops at
// the first candidate (to tell whether a root holds any).
ArchiveClientFolders find_archive_client_folders(platform::FileSystem& fs, const std::filesystem::path& root,
                                                 bool first_only = false);
ArchiveClientScan scan_archive_client_folder(platform::FileSystem& fs, const ArchiveClientFolder& candidate);
WorkingClientScan scan_working_client_folder(platform::FileSystem& fs, const WorkingCabinetFolder& folder,
                                             const WorkingRootContext& context);
LocationFiles count_location_files(platform::FileSystem& fs, const std::filesystem::path& folder);

}  // namespace lumenook_desktop_lib::drake_documents

#pragma once
// The folders the document commands may read below: for a tax year, each discovered root in canonical
// form, and for each manual root only the client folders of a cabinet it really is; cached in the
// application state under the (tax year, manual roots) they were resolved with.
//
// A manual root is a folder the page names, so it grants reads only where a cabinet's documents lie:
// - never when it is a drive root, the user's home folder or a folder above it, or one of the system's
//   folders (or inside one);
// - a working cabinet grants its "DT" folder (the client folders), and only when the cabinet holds its
//   roster "DBF\NAME_NDX" in Drake's record format: a folder that merely holds a "DT" is no cabinet;
// - an archive or custom root grants each archive-style client folder ("Name (1234)") found below it,
//   each on its own: the files around those folders (a bank statement, a key file) are not the
//   cabinet's.
// Resolving still lists every root and the scan still walks it; only reads are narrowed.
//
// The cache holds no lock of its own: callers hold the application state's lock on it exclusively
// while they use it (resolving reads the disk under that lock).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drake_documents/roots.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

struct DrakeDocumentsCache {
    std::vector<std::filesystem::path> roots;  // canonical: the folders reads may reach below
    std::int32_t tax_year = 0;
    // The key's manual roots; absent means the cache is empty.
    std::optional<std::vector<std::string>> manual_roots;
};

// The cached folders when `cache` was filled for exactly this tax year and list of manual roots (same
// texts, same order); otherwise resolves them again and refills the cache.
std::vector<std::filesystem::path> allowed_drake_roots(DrakeDocumentsCache& cache, const DriveSource& drives,
                                                       std::int32_t tax_year, const std::vector<std::string>& manual_roots);

// The folders a manual root, in canonical form, lets reads reach below (the rule above), canonical.
std::vector<std::filesystem::path> manual_root_read_folders(const DriveSource& drives, const DrakeRoot& root,
                                                            const std::filesystem::path& canonical);

}  // namespace lumenook_desktop_lib::drake_documents

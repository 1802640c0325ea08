#pragma once
// The roots the document commands may read below: the usable roots of a tax year in canonical form,
// cached in the application state under the (tax year, manual roots) they were resolved with.
//
// A manual root grants reads only when it looks like a cabinet: it must be a working or archive
// cabinet or hold an archive-style client folder, and it must not be a drive root, the user's home
// folder or a folder above it, or one of the system's folders (or inside one). Otherwise a page could
// name C:\ or the profile folder and read any file there. Resolving still lists such a root and the
// scan still walks it; only reads are refused.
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
    std::vector<std::filesystem::path> roots;  // canonical
    std::int32_t tax_year = 0;
    // The key's manual roots; absent means the cache is empty.
    std::optional<std::vector<std::string>> manual_roots;
};

// The cached roots when `cache` was filled for exactly this tax year and list of manual roots (same
// texts, same order); otherwise resolves them again and refills the cache.
std::vector<std::filesystem::path> allowed_drake_roots(DrakeDocumentsCache& cache, const DriveSource& drives,
                                                       std::int32_t tax_year, const std::vector<std::string>& manual_roots);

// Whether a manual root, in canonical form, may grant reads (the rule above).
bool manual_root_grants_reads(const DriveSource& drives, const DrakeRoot& root, const std::filesystem::path& canonical);

}  // namespace lumenook_desktop_lib::drake_documents

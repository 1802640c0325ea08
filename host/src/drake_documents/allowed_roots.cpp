#include "drake_documents/allowed_roots.hpp"

#include <algorithm>

#include "drake_documents/client_folders.hpp"

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;

bool manual_root_grants_reads(const DriveSource& drives, const DrakeRoot& root, const fs::path& canonical) {
    auto& fs = drives.fs;
    if (!canonical.has_relative_path()) return false;  // the top of a volume, or "/"
    for (const auto& drive : drive_roots(drives)) {
        if (auto resolved = fs.canonical(drive); resolved && *resolved == canonical) return false;
    }
    if (auto home = fs.home_folder()) {
        const auto resolved = fs.canonical(*home);
        if (platform::path_starts_with(resolved ? *resolved : *home, canonical)) return false;
    }
    const auto system = fs.system_folders();
    if (std::any_of(system.begin(), system.end(), [&](const fs::path& folder) { return platform::path_starts_with(canonical, folder); }))
        return false;
    if (root.kind != DrakeRootKind::Custom) return true;
    return !find_archive_client_folders(fs, root.path, /*first_only=*/true).candidates.empty();
}

std::vector<fs::path> allowed_drake_roots(DrakeDocumentsCache& cache, const DriveSource& drives, std::int32_t tax_year,
                                          const std::vector<std::string>& manual_roots) {
    if (cache.manual_roots && cache.tax_year == tax_year && *cache.manual_roots == manual_roots) return cache.roots;
    std::vector<fs::path> roots;
    for (const auto& root : resolve_drake_roots(drives, tax_year, manual_roots)) {
        if (root.status == DrakeRootStatus::Missing) continue;
        auto canonical = drives.fs.canonical(root.path);
        if (!canonical) continue;
        if (root.source == DrakeRootSource::Manual && !manual_root_grants_reads(drives, root, *canonical)) continue;
        roots.push_back(std::move(*canonical));
    }
    cache = DrakeDocumentsCache{roots, tax_year, manual_roots};
    return roots;
}

}  // namespace lumenook_desktop_lib::drake_documents

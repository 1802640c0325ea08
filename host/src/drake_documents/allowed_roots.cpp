#include "drake_documents/allowed_roots.hpp"

#include <algorithm>

#include "drake_documents/client_folders.hpp"
#include "drake_documents/roster.hpp"

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;

namespace {

// A drive's root, the home folder or a folder above it, or a system folder: never a cabinet to read.
bool is_off_limits(const DriveSource& drives, const fs::path& canonical) {
    auto& fs = drives.fs;
    if (!canonical.has_relative_path()) return true;  // the top of a volume, or "/"
    for (const auto& drive : drive_roots(drives)) {
        if (auto resolved = fs.canonical(drive); resolved && *resolved == canonical) return true;
    }
    if (auto home = fs.home_folder()) {
        const auto resolved = fs.canonical(*home);
        if (platform::path_starts_with(resolved ? *resolved : *home, canonical)) return true;
    }
    const auto system = fs.system_folders();
    return std::any_of(system.begin(), system.end(),
                       [&](const fs::path& folder) { return platform::path_starts_with(canonical, folder); });
}

// Drake keeps its roster in whole records: a file of another length is not one.
bool holds_a_roster(platform::FileSystem& fs, const fs::path& working_root) {
    const auto roster = fs.metadata(roster_path(working_root), platform::Links::Follow);
    return roster && roster->kind == platform::FileKind::File && roster->size % ROSTER_RECORD_LEN == 0;
}

}  // namespace

std::vector<fs::path> manual_root_read_folders(const DriveSource& drives, const DrakeRoot& root, const fs::path& canonical) {
    auto& fs = drives.fs;
    if (is_off_limits(drives, canonical)) return {};
    std::vector<fs::path> out;
    if (root.kind == DrakeRootKind::Working) {
        if (!holds_a_roster(fs, canonical)) return {};
        if (auto clients = fs.canonical(canonical / "DT")) out.push_back(std::move(*clients));
        return out;
    }
    for (const auto& candidate : find_archive_client_folders(fs, canonical).candidates) {
        if (auto folder = fs.canonical(candidate.path)) out.push_back(std::move(*folder));
    }
    return out;
}

std::vector<fs::path> allowed_drake_roots(DrakeDocumentsCache& cache, const DriveSource& drives, std::int32_t tax_year,
                                          const std::vector<std::string>& manual_roots) {
    if (cache.manual_roots && cache.tax_year == tax_year && *cache.manual_roots == manual_roots) return cache.roots;
    std::vector<fs::path> roots;
    for (const auto& root : resolve_drake_roots(drives, tax_year, manual_roots)) {
        if (root.status == DrakeRootStatus::Missing) continue;
        auto canonical = drives.fs.canonical(root.path);
        if (!canonical) continue;
        if (root.source == DrakeRootSource::Manual) {
            auto folders = manual_root_read_folders(drives, root, *canonical);
            roots.insert(roots.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
        } else {
            roots.push_back(std::move(*canonical));
        }
    }
    cache = DrakeDocumentsCache{roots, tax_year, manual_roots};
    return roots;
}

}  // namespace lumenook_desktop_lib::drake_documents

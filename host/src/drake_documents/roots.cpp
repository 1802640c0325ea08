#include "drake_documents/roots.hpp"

#include <algorithm>

#include <common/text.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;
using platform::FileKind;

std::string_view root_kind_word(DrakeRootKind kind) {
    switch (kind) {
        case DrakeRootKind::Working: return "working";
        case DrakeRootKind::Archive: return "archive";
        case DrakeRootKind::Custom: break;
    }
    return "custom";
}

std::string_view root_kind_name(DrakeRootKind kind) {
    switch (kind) {
        case DrakeRootKind::Working: return "Working";
        case DrakeRootKind::Archive: return "Archive";
        case DrakeRootKind::Custom: break;
    }
    return "Custom";
}

std::string_view root_source_word(DrakeRootSource source) {
    return source == DrakeRootSource::Discovered ? "discovered" : "manual";
}

std::string_view root_status_word(DrakeRootStatus status) {
    switch (status) {
        case DrakeRootStatus::Found: return "found";
        case DrakeRootStatus::Empty: return "empty";
        case DrakeRootStatus::Unreadable: return "unreadable";
        case DrakeRootStatus::Missing: break;
    }
    return "missing";
}

std::string two_digit_year(std::int32_t tax_year) { return fmt::format("{:02}", ((tax_year % 100) + 100) % 100); }

namespace {

bool is_folder(platform::FileSystem& fs, const fs::path& path) {
    auto metadata = fs.metadata(path, platform::Links::Follow);
    return metadata && metadata->kind == FileKind::Folder;
}

// True when some entry of the listing is a folder (links followed) that `accept` takes; stops there.
template <class Accept>
bool any_subfolder(platform::FileSystem& fs, const fs::path& folder, platform::FolderListing& listing, Accept accept) {
    while (auto next = listing.next()) {
        if (!*next) continue;
        if (is_folder_following_links(fs, folder, **next) && accept((*next)->name)) return true;
    }
    return false;
}

bool is_archive_client_name(const fs::path& name) {
    auto name_text = platform::unicode_text(name);
    return name_text && parse_archive_folder_name(*name_text).has_value();
}

}  // namespace

std::optional<fs::path> next_drive_folder(platform::FileSystem& fs, const fs::path& base, platform::FolderListing& listing) {
    while (auto next = listing.next()) {
        if (!*next) continue;
        const auto name = platform::unicode_text((*next)->name);
        if (!name || !name->starts_with("drive-")) continue;
        if (is_folder_following_links(fs, base, **next)) return base / (*next)->name;
    }
    return std::nullopt;
}

std::vector<fs::path> drive_roots(const DriveSource& drives) {
    auto& fs = drives.fs;
    std::vector<fs::path> out;
    if (drives.drive_base) {
        const fs::path& base = *drives.drive_base;
        if (auto listing = fs.list_folder(base)) {
            while (auto drive = next_drive_folder(fs, base, **listing)) out.push_back(std::move(*drive));
        }
        std::sort(out.begin(), out.end());
        if (out.empty() && is_folder(fs, base)) out.push_back(base);
        return out;
    }
    const std::uint32_t mask = fs.logical_drives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!(mask & (1u << (letter - 'A')))) continue;
        fs::path root = fs.drive_root(letter);
        const auto type = fs.drive_type(root);
        if (type == platform::DriveType::Fixed || type == platform::DriveType::Remote) out.push_back(std::move(root));
    }
    return out;
}

std::optional<std::pair<std::string, std::string>> parse_archive_folder_name(std::string_view folder_name) {
    const std::string_view trimmed = text::trim_white_space(folder_name);
    if (trimmed.empty() || trimmed.back() != ')') return std::nullopt;
    const auto open = trimmed.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view name = text::trim_white_space(trimmed.substr(0, open));
    const std::string_view identifier = text::trim_white_space(trimmed.substr(open + 1, trimmed.size() - open - 2));
    if (identifier.empty() || !text::has_letter_or_digit(name)) return std::nullopt;
    return std::pair{std::string(name), std::string(identifier)};
}

DrakeRoot describe_drake_root(platform::FileSystem& fs, const fs::path& path, DrakeRootKind kind, DrakeRootSource source) {
    DrakeRoot root{path, kind, source, DrakeRootStatus::Missing, std::nullopt, std::nullopt};
    if (!fs.metadata(path, platform::Links::Follow)) {
        root.reason = std::string(kRootMissingReason);
        return root;
    }
    auto listing = fs.list_folder(path);
    if (!listing) {
        root.status = DrakeRootStatus::Unreadable;
        root.reason = std::string(listing.error().kind == platform::FsErrorKind::PermissionDenied ? kRootPermissionReason
                                                                                                  : kRootUnreadableReason);
        return root;
    }
    const bool holds_clients = kind == DrakeRootKind::Working
                                   ? is_folder(fs, path / "DT")
                                   : any_subfolder(fs, path, **listing, [](const fs::path&) { return true; });
    root.status = holds_clients ? DrakeRootStatus::Found : DrakeRootStatus::Empty;
    if (!holds_clients) root.reason = std::string(kRootEmptyReason);
    return root;
}

DrakeRootKind classify_manual_root(platform::FileSystem& fs, const fs::path& path) {
    if (is_folder(fs, path / "DT")) return DrakeRootKind::Working;
    if (auto listing = fs.list_folder(path); listing && any_subfolder(fs, path, **listing, is_archive_client_name))
        return DrakeRootKind::Archive;
    return DrakeRootKind::Custom;
}

std::vector<DrakeRoot> resolve_drake_roots(const DriveSource& drives, std::int32_t tax_year,
                                           const std::vector<std::string>& manual_roots) {
    auto& fs = drives.fs;
    const std::string working_name = "DRAKE" + two_digit_year(tax_year);
    std::vector<DrakeRoot> out;
    for (const auto& drive : drive_roots(drives)) {
        for (auto root : {describe_drake_root(fs, drive / working_name, DrakeRootKind::Working, DrakeRootSource::Discovered),
                          describe_drake_root(fs, drive / "DRAKEDDM" / "CLIENTS", DrakeRootKind::Archive,
                                              DrakeRootSource::Discovered)}) {
            if (root.status != DrakeRootStatus::Missing) out.push_back(std::move(root));
        }
    }
    for (const auto& manual : manual_roots) {
        const fs::path path = platform::path_from_text(manual);
        out.push_back(describe_drake_root(fs, path, classify_manual_root(fs, path), DrakeRootSource::Manual));
    }
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents

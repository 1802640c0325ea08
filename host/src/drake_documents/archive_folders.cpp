#include "drake_documents/archive_folders.hpp"

#include <utility>

#include <common/text.hpp>
#include <fmt/format.h>

#include "drake_documents/client_folders.hpp"

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;

namespace {

bool is_four_digits(std::string_view identifier) {
    if (identifier.size() != 4) return false;
    for (char c : identifier) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool holds_forbidden_character(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = text::next_code_point(name, pos);
        if (text::is_control(c)) return true;
        switch (c) {
            case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|': return true;
            default: break;
        }
    }
    return false;
}

// An existing client folder in `letter_folder` whose name equals `folder_name` but for letter case.
std::optional<fs::path> existing_client_folder(platform::FileSystem& files, const fs::path& letter_folder,
                                               std::string_view folder_name) {
    auto listing = files.list_folder(letter_folder);
    if (!listing) return std::nullopt;
    const std::string wanted = text::to_lowercase(folder_name);
    while (auto next = (*listing)->next()) {
        if (!*next) continue;
        const auto& entry = **next;
        if (entry.kind != platform::EntryKind::Folder || entry.name_surrogate) continue;
        if (text::to_lowercase(platform::path_text(entry.name)) == wanted) return letter_folder / entry.name;
    }
    return std::nullopt;
}

// What Windows does with the end of a name: it drops trailing dots and blanks, so a folder named so
// would not be the one asked for.
bool ends_with_dot_or_blank(std::string_view name) {
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

ArchiveFolderResult refused(const ArchiveFolderRequest& request, std::string reason) {
    return {request.request_id, false, std::nullopt, std::nullopt, std::move(reason)};
}

ArchiveFolderResult ensure_one(platform::FileSystem& files, const fs::path& archive_root, std::int32_t tax_year,
                               const ArchiveFolderRequest& request) {
    const std::string name(text::trim_white_space(request.name));
    const std::string identifier(text::trim_white_space(request.identifier));
    if (!is_four_digits(identifier)) return refused(request, std::string(kArchiveIdentifierMessage));
    if (holds_forbidden_character(name)) return refused(request, std::string(kArchiveNameCharacterMessage));
    if (const auto device = windows_device_stem(name))
        return refused(request, fmt::format(fmt::runtime(kArchiveDeviceNameMessage), *device));
    if (ends_with_dot_or_blank(name)) return refused(request, std::string(kArchiveTrailingDotMessage));
    const std::string folder_name = fmt::format("{} ({})", name, identifier);
    const auto parsed = parse_archive_folder_name(folder_name);
    if (!parsed || parsed->first != name || parsed->second != identifier)
        return refused(request, std::string(kArchiveNameRequiredMessage));
    const auto letter = archive_letter_folder(name);
    if (!letter) return refused(request, std::string(kArchiveNameRequiredMessage));

    const fs::path letter_folder = archive_root / platform::path_from_text(*letter);
    const fs::path client_folder =
        existing_client_folder(files, letter_folder, folder_name).value_or(letter_folder / platform::path_from_text(folder_name));
    const fs::path year_folder = client_folder / "Tax" / std::to_string(tax_year);
    if (auto made = files.create_folders(year_folder); !made)
        return refused(request, fmt::format(fmt::runtime(kArchiveFolderFailedMessage), made.error().description));
    return {request.request_id, true, platform::path_text(year_folder), identifier, std::nullopt};
}

}  // namespace

std::optional<fs::path> choose_archive_root(platform::FileSystem& files, const std::vector<DrakeRoot>& roots,
                                            const std::optional<std::string>& archive_root) {
    std::vector<const DrakeRoot*> candidates;
    for (const auto& root : roots) {
        if (root.kind == DrakeRootKind::Archive &&
            (root.status == DrakeRootStatus::Found || root.status == DrakeRootStatus::Empty))
            candidates.push_back(&root);
    }
    const std::string_view chosen = archive_root ? text::trim_white_space(*archive_root) : std::string_view();
    if (chosen.empty()) {
        if (candidates.size() == 1) return candidates.front()->path;
        return std::nullopt;
    }
    std::vector<fs::path> wanted;
    const fs::path named = platform::path_from_text(chosen);
    for (const fs::path& path : {named, named / "CLIENTS"}) {
        if (auto canonical = files.canonical(path)) wanted.push_back(std::move(*canonical));
    }
    for (const DrakeRoot* candidate : candidates) {
        const auto canonical = files.canonical(candidate->path);
        if (!canonical) continue;
        for (const auto& path : wanted) {
            if (path == *canonical) return candidate->path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> windows_device_stem(std::string_view name) {
    // Windows matches the part before the first dot, blanks at its end left out, in any letter case;
    // COM and LPT also take the superscript digits one to three.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device) return upper;
    if (upper.size() < 4) return std::nullopt;
    const std::string_view prefix = std::string_view(upper).substr(0, 3);
    if (prefix != "COM" && prefix != "LPT") return std::nullopt;
    const std::string_view digit = std::string_view(upper).substr(3);
    const bool device_digit = (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" ||
                              digit == "\u00b2" || digit == "\u00b3";
    if (!device_digit) return std::nullopt;
    return upper;
}

std::optional<std::string> archive_letter_folder(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = text::next_code_point(name, pos);
        if (!text::is_letter_or_digit(c)) continue;
        std::string out;
        text::append_uppercase(out, c);
        return out;
    }
    return std::nullopt;
}

tl::expected<std::vector<ArchiveFolderResult>, NoArchiveRoot> ensure_archive_folders_task(
    const DriveSource& drives, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
    const std::optional<std::string>& archive_root, const std::vector<ArchiveFolderRequest>& requests) {
    const auto root = choose_archive_root(drives.fs, resolve_drake_roots(drives, tax_year, manual_roots), archive_root);
    if (!root) return tl::unexpected(NoArchiveRoot{});
    std::vector<ArchiveFolderResult> out;
    out.reserve(requests.size());
    // A year folder the scan would not read back as a year ("Tax\-1") files nothing anywhere.
    if (tax_year < kMinYearFolder || tax_year > kMaxYearFolder) {
        const auto reason = fmt::format(fmt::runtime(kArchiveTaxYearMessage), kMinYearFolder, kMaxYearFolder, tax_year);
        for (const auto& request : requests) out.push_back(refused(request, reason));
        return out;
    }
    for (const auto& request : requests) out.push_back(ensure_one(drives.fs, *root, tax_year, request));
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents

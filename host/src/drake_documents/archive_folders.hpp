#pragma once
// Year folders in Drake Documents' archive cabinet: for each requested client the folder
// <archive root>\<first letter>\<name> (<last four>)\Tax\<tax year> is made when missing. A client
// folder that already exists is reused with the letter case it has on disk; nothing is renamed or
// removed. A name Windows would read as a device or shorten (a trailing dot), and a tax year the scan
// could not read back (outside 1990 to 2100), are refused before anything is made.
//
// `ensure_archive_folders_task` is blocking (the blocking pool) and keeps no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "drake_documents/roots.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::string_view kArchiveIdentifierMessage = "An archive folder needs the last four digits of the SSN.";
inline constexpr std::string_view kArchiveNameCharacterMessage =
    "The client's name holds a character Windows cannot use in a folder name.";
inline constexpr std::string_view kArchiveNameRequiredMessage = "A last name or business name is required.";
inline constexpr std::string_view kArchiveFolderFailedMessage = "The client's archive folder could not be created ({}).";
inline constexpr std::string_view kArchiveDeviceNameMessage =
    "Windows keeps the name \"{}\" for a device, so it cannot start a folder name. Add to the client's name or "
    "write it another way.";
inline constexpr std::string_view kArchiveTrailingDotMessage =
    "Windows drops a dot or blank at the end of a folder name, so the client's name cannot end with one. Remove it "
    "and try again.";
inline constexpr std::string_view kArchiveTaxYearMessage =
    "Drake Documents files tax years {} to {}, and {} is not one of them, so no archive folder was made. Choose a tax "
    "year in that range.";
struct ArchiveFolderRequest {
    std::string request_id;
    std::string name;        // as the folder shall show it ("Doe, Jane")
    std::string identifier;  // the last four digits of the SSN or EIN
};

struct ArchiveFolderResult {
    std::string request_id;
    bool created = false;                    // the year folder exists after the call
    std::optional<std::string> folder_path;  // when created
    std::optional<std::string> last_four;    // when created: the trimmed identifier
    std::optional<std::string> reason;       // when not

    friend bool operator==(const ArchiveFolderResult&, const ArchiveFolderResult&) = default;
};

// No archive root could be chosen: none or several without a choice, or the choice matches none.
struct NoArchiveRoot {};

// The archive root to file into: with `archive_root` (trimmed, not empty) the first candidate whose
// canonical path equals that folder's or its "CLIENTS" subfolder's; without it the one candidate
// when there is exactly one. The candidate's path as listed.
std::optional<std::filesystem::path> choose_archive_root(platform::FileSystem& fs, const std::vector<DrakeRoot>& roots,
                                                         const std::optional<std::string>& archive_root);

// The device name ("CON", "COM1", …) that the part of `name` before its first dot stands for on
// Windows, where such a folder would open the device instead; none for an ordinary name.
std::optional<std::string> windows_device_stem(std::string_view name);

// The letter folder's name: the first letter or digit of `name` in full upper case ("ß" gives "SS");
// none without one.
std::optional<std::string> archive_letter_folder(std::string_view name);

tl::expected<std::vector<ArchiveFolderResult>, NoArchiveRoot> ensure_archive_folders_task(
    const DriveSource& drives, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
    const std::optional<std::string>& archive_root, const std::vector<ArchiveFolderRequest>& requests);

}  // namespace lumenook_desktop_lib::drake_documents

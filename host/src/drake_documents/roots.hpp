#pragma once
// The cabinet roots of a tax year: the working cabinet "DRAKE<yy>" and the archive cabinet
// "DRAKEDDM\CLIENTS" at the top of every fixed or network drive (or of each substitute drive below
// LUMENOOK_DRAKE_DRIVE_BASE), then the folders the preparer named by hand, each classified as a
// working cabinet, an archive cabinet or a custom folder and described with a status the page shows.
//
// Resolving reads the disk synchronously, never fails (every problem is a root's status) and keeps no
// state: call it from any thread, under any lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drake_documents/walk.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

enum class DrakeRootKind : std::uint8_t { Working = 0, Archive = 1, Custom = 2 };
enum class DrakeRootSource : std::uint8_t { Discovered = 0, Manual = 1 };
enum class DrakeRootStatus : std::uint8_t { Found = 0, Empty = 1, Unreadable = 2, Missing = 3 };

// "working", "archive", "custom": the words the page receives.
std::string_view root_kind_word(DrakeRootKind kind);
// "Working", "Archive", "Custom": the names log fields carry.
std::string_view root_kind_name(DrakeRootKind kind);
std::string_view root_source_word(DrakeRootSource source);
std::string_view root_status_word(DrakeRootStatus status);

inline constexpr std::string_view kRootEmptyReason = "This folder exists but holds no client documents yet.";
inline constexpr std::string_view kRootPermissionReason = "Lumenook does not have permission to read this folder.";
inline constexpr std::string_view kRootUnreadableReason = "This folder could not be read.";
inline constexpr std::string_view kRootMissingReason = "No folder at this path.";

// What reading a working cabinet's folder numbers against its roster found.
struct WorkingCabinetDecode {
    std::optional<std::uint32_t> derived_offset;
    float match_rate = 0;
    std::uint64_t folder_count = 0;
    std::uint64_t roster_count = 0;
    bool trusted = false;
    std::uint64_t nameless = 0;

    friend bool operator==(const WorkingCabinetDecode&, const WorkingCabinetDecode&) = default;
};

struct DrakeRoot {
    std::filesystem::path path;  // sent as text, U+FFFD for what is not Unicode
    DrakeRootKind kind = DrakeRootKind::Custom;
    DrakeRootSource source = DrakeRootSource::Discovered;
    DrakeRootStatus status = DrakeRootStatus::Missing;
    std::optional<std::string> reason;
    std::optional<WorkingCabinetDecode> decode;  // filled by the cabinet scan only
};

// Where drives come from: the system's drives, or the substitute drive folders below `drive_base`
// (LUMENOOK_DRAKE_DRIVE_BASE, read once by the caller).
struct DriveSource {
    platform::FileSystem& fs;
    std::optional<std::filesystem::path> drive_base;
};

// The two-digit year of a tax year: 2025 gives "25", 2009 "09", 2100 "00", -1 "99".
std::string two_digit_year(std::int32_t tax_year);

// The drive roots in search order (substitute drives sorted by path).
std::vector<std::filesystem::path> drive_roots(const DriveSource& drives);
// The next substitute drive of a listing of the drive base: a folder (links followed) whose name is
// valid Unicode and begins with "drive-". Unreadable entries and non-folders are passed over.
std::optional<std::filesystem::path> next_drive_folder(platform::FileSystem& fs, const std::filesystem::path& base,
                                                       platform::FolderListing& listing);

// (name, identifier) when `folder_name` has the form "<name> (<identifier>)": Doe, Jane (1234) gives
// ("Doe, Jane", "1234"); (1234), Doe () and Doe (1234) old give none.
std::optional<std::pair<std::string, std::string>> parse_archive_folder_name(std::string_view folder_name);

DrakeRoot describe_drake_root(platform::FileSystem& fs, const std::filesystem::path& path, DrakeRootKind kind,
                              DrakeRootSource source);

// The kind a manual root gets: Working with a "DT" folder, else Archive with an archive-style
// subfolder, else Custom.
DrakeRootKind classify_manual_root(platform::FileSystem& fs, const std::filesystem::path& path);

// Discovered roots that exist (each drive's working, then archive candidate), then every manual root
// in the order given, whatever its status.
std::vector<DrakeRoot> resolve_drake_roots(const DriveSource& drives, std::int32_t tax_year,
                                           const std::vector<std::string>& manual_roots);

}  // namespace lumenook_desktop_lib::drake_documents

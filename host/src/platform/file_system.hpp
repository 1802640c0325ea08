#pragma once
// The operating system's files, folders and drives, as the Drake cabinet work reads and extends them:
// the logical-drive mask and each drive's type, folder listings whose entries carry the reparse-point
// attributes (symbolic links, junctions), metadata with or without following links, canonical paths,
// files opened once for reading that can tell the path they really opened, appending to an existing
// file, copying, creating a folder with its parents, deleting a file, and the folders the platform names (application
// data, the user's home, the system's own folders).
//
// Paths are std::filesystem::path in the platform's native form; joins use its separator. Failures
// are values (`FsError`) that say whether the thing was missing, refused or failed otherwise.
//
// Threading: a FileSystem may be used from many threads at once; a listing or an open file belongs to
// the thread that uses it. Backends: posix (here), a per-path fault layer over any backend
// (file_system_faults.hpp); the Windows one would stand on FindFirstFileW, GetFinalPathNameByHandleW,
// GetLogicalDrives and GetDriveTypeW.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

enum class FsErrorKind : std::uint8_t { NotFound, PermissionDenied, Other };

struct FsError {
    FsErrorKind kind = FsErrorKind::Other;
    // The failure category's short description in the platform's wording ("timed out",
    // "input/output error"), lower case, without the path.
    std::string description;

    static FsError not_found() { return {FsErrorKind::NotFound, "not found"}; }
    static FsError permission_denied() { return {FsErrorKind::PermissionDenied, "permission denied"}; }
    static FsError other(std::string description) { return {FsErrorKind::Other, std::move(description)}; }
    // From a system error number (errno here, a Win32 error code on Windows).
    static FsError from_system(int code);

    friend bool operator==(const FsError&, const FsError&) = default;
};

template <class T>
using FsResult = tl::expected<T, FsError>;

// What an entry is by itself, links not followed (a link to a folder is a Link, not a Folder).
enum class EntryKind : std::uint8_t { File, Folder, Link, Other };

struct FolderEntry {
    std::filesystem::path name;  // the entry's own name, one component
    EntryKind kind = EntryKind::Other;
    // Any reparse point: symbolic link, junction, or another kind (cloud placeholders on Windows).
    bool reparse_point = false;
    // The reparse points that stand for another path: symbolic links and junctions.
    bool name_surrogate = false;
};

// An open folder listing; entries come in the system's order, without "." and "..".
class FolderListing {
public:
    virtual ~FolderListing() = default;
    // The next entry, a failure to read one entry (the listing may go on after it), or none at the end.
    virtual std::optional<FsResult<FolderEntry>> next() = 0;
};

enum class FileKind : std::uint8_t { File, Folder, Other };

struct FileMetadata {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    bool reparse_point = false;  // only ever true when links were not followed
    std::uint64_t hard_links = 1;  // names the file has (more than one: it is also reachable elsewhere)
};

enum class Links : std::uint8_t { Follow, DoNotFollow };

// A file opened once for reading.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The canonical path of the file this handle opened (links resolved), whatever happened to the
    // path it was opened by since.
    virtual FsResult<std::filesystem::path> final_path() = 0;
    virtual FsResult<FileMetadata> metadata() = 0;
    // Reads up to buffer.size() bytes at the current position; 0 at the end.
    virtual FsResult<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// GetDriveTypeW's answers, with its numbers.
enum class DriveType : std::uint8_t {
    Unknown = 0,
    NoRootDirectory = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Drives: bit 0 is A, bit 25 is Z. No drive letters exist off Windows (the mask is 0).
    virtual std::uint32_t logical_drives() = 0;
    // The root folder of drive `letter` (an upper-case letter): "C:\" on Windows.
    virtual std::filesystem::path drive_root(char letter) = 0;
    virtual DriveType drive_type(const std::filesystem::path& root) = 0;

    virtual FsResult<std::unique_ptr<FolderListing>> list_folder(const std::filesystem::path& folder) = 0;
    virtual FsResult<FileMetadata> metadata(const std::filesystem::path& path, Links links) = 0;
    // Fully resolved, absolute, links followed (on Windows in its long-path form); fails when the path
    // does not exist or cannot be reached.
    virtual FsResult<std::filesystem::path> canonical(const std::filesystem::path& path) = 0;
    // Opens for reading, following links. Opening never waits on a device or pipe.
    virtual FsResult<std::unique_ptr<ReadableFile>> open_read(const std::filesystem::path& path) = 0;

    // Appends all of `bytes` to an existing file (never created or truncated), repeating short
    // writes, other programs still able to read, write and delete it.
    virtual FsResult<void> append_to_existing(const std::filesystem::path& path, std::span<const std::byte> bytes) = 0;
    // Copies a file with the system's copy; an existing target is replaced.
    virtual FsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Creates the folder and every missing parent; an existing folder is not an error.
    virtual FsResult<void> create_folders(const std::filesystem::path& folder) = 0;
    // Deletes one file (a link itself, never its target).
    virtual FsResult<void> remove_file(const std::filesystem::path& path) = 0;

    // The user's roaming and local application-data folders (APPDATA and LOCALAPPDATA on Windows),
    // none when they cannot be told.
    virtual std::optional<std::filesystem::path> roaming_app_data() = 0;
    virtual std::optional<std::filesystem::path> local_app_data() = 0;
    // The user's home (profile) folder.
    virtual std::optional<std::filesystem::path> home_folder() = 0;
    // The folders that belong to the operating system and its programs (the Windows folder and the
    // program folders on Windows; /etc, /usr, /proc and their kind here), in canonical form.
    virtual std::vector<std::filesystem::path> system_folders() = 0;
};

std::shared_ptr<FileSystem> make_posix_file_system();

// Everything left to read from `file`.
FsResult<std::string> read_to_end(ReadableFile& file);

// ---- paths as text ------------------------------------------------------------------------------

// The path as UTF-8 text; what is not valid Unicode (an unpaired UTF-16 surrogate, a byte sequence
// that is not UTF-8) becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The path as UTF-8 text when it is valid Unicode, else none.
std::optional<std::string> unicode_text(const std::filesystem::path& path);
// A path from UTF-8 text (the page's paths).
std::filesystem::path path_from_text(std::string_view text);

// True when `path` begins with every component of `prefix`, component by component (an equal path
// counts). Both are taken as given; callers pass canonical forms.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
// Orders paths by their components, each compared in byte order of its native form
// (so "DT/0/x" sorts before "DT/1", and "a/b" before "a b").
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace lumenook_desktop_lib::platform

#pragma once
// The operating system's files, folders and drives, as the Drake cabinet work and the Document Drop
// intake read and extend them: the logical-drive mask and each drive's type, folder listings whose
// entries carry the reparse-point attributes (symbolic links, junctions), metadata and file identity
// with or without following links, canonical paths, files opened once for reading that can tell the
// path they really opened, files created for writing or opened for appending, appending to an
// existing file, copying, renaming over a file, deleting one, making written files durable, creating
// a folder with its parents (also one only this user may enter), removing an empty folder, the folders
// the platform names (application data, the user's home, the system's own folders), reaching the files
// below a folder without following any link on the way, and a lock file other processes see.
//
// Paths are std::filesystem::path in the platform's native form; joins use its separator. Failures
// are values (`FsError`) that say whether the thing was missing, refused, short of space or failed
// otherwise.
//
// Threading: a FileSystem may be used from many threads at once; a listing or an open file belongs to
// the thread that uses it. Backends: posix, Windows (FindFirstFileExW, GetFinalPathNameByHandleW,
// GetFileInformationByHandle, FlushFileBuffers, GetLogicalDrives, GetDriveTypeW, SHGetKnownFolderPath;
// a file another program is writing without sharing its writes opens with a "sharing violation"), and
// a per-path fault layer over any backend (file_system_faults.hpp, which also plays such programs
// where the system has no share locks).
#include <chrono>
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

enum class FsErrorKind : std::uint8_t { NotFound, PermissionDenied, Other, NoSpace };

struct FsError {
    FsErrorKind kind = FsErrorKind::Other;
    // The failure category's short description in the platform's wording ("timed out",
    // "input/output error"), lower case, without the path.
    std::string description;

    static FsError not_found() { return {FsErrorKind::NotFound, "not found"}; }
    static FsError permission_denied() { return {FsErrorKind::PermissionDenied, "permission denied"}; }
    // The disk (or the user's quota on it) is full.
    static FsError no_space() { return {FsErrorKind::NoSpace, "no space left on device"}; }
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
    std::chrono::system_clock::time_point modified{};  // the last write of the content
    std::uint64_t hard_links = 1;  // names the file has (more than one: it is also reachable elsewhere)
};

// What tells one file from another whatever its path: the volume it lives on and its index there
// (st_dev and st_ino here; the volume serial number and the 64-bit file index on Windows). A path
// whose file was replaced by another file answers another identity.
struct FileIdentity {
    std::uint64_t volume_serial = 0;
    std::uint64_t file_index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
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
    // The identity of the file this handle opened, whatever its path names now.
    virtual FsResult<FileIdentity> identity() = 0;
    // Reads up to buffer.size() bytes at the current position; 0 at the end.
    virtual FsResult<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// A file created for writing. Closing it without close() (by destroying it) drops a close failure.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all of `bytes` at the current position, repeating short writes.
    virtual FsResult<void> write(std::span<const std::byte> bytes) = 0;
    // Makes what was written so far durable on the storage device.
    virtual FsResult<void> flush() = 0;
    // Closes the file, answering a failure the close reports (a late write error).
    virtual FsResult<void> close() = 0;
};

// An exclusive lock on a lock file, seen by every process that locks the same file (flock here,
// LockFileEx on Windows); released when the object goes, or when its process ends however it ends.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Reads of many files below one folder (one intake pass over what arrived) with the folders on the way
// held open from one call to the next, instead of each call opening them all again. Every call keeps
// the promise of FileSystem's ..._beneath calls: at that call, the root and every folder on the way
// are the folders their parents name now, none of them a link; a held folder that was moved, removed
// or swapped for a link since is let go and its path walked again, which then fails as a first walk
// would. Belongs to the thread that uses it.
class FoldersBeneath {
public:
    virtual ~FoldersBeneath() = default;
    virtual FsResult<std::unique_ptr<ReadableFile>> open_read(const std::filesystem::path& path) = 0;
    virtual FsResult<FileMetadata> metadata(const std::filesystem::path& path) = 0;
    virtual FsResult<FileIdentity> identity(const std::filesystem::path& path) = 0;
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
    // The file's identity; the folder's identity for a folder.
    virtual FsResult<FileIdentity> identity(const std::filesystem::path& path, Links links) = 0;
    // Opens for reading, other programs still able to read, write, rename and delete the file. With
    // DoNotFollow a link is refused instead of opened through. Opening never waits on a device or pipe.
    virtual FsResult<std::unique_ptr<ReadableFile>> open_read(const std::filesystem::path& path,
                                                              Links links = Links::Follow) = 0;
    // Creates the file for writing, or truncates the one there; other programs may read, write and
    // delete it while it is open.
    virtual FsResult<std::unique_ptr<WritableFile>> create_for_writing(const std::filesystem::path& path) = 0;
    // Opens the file for appending, created when missing and never truncated: every write lands at the
    // end, also after what another program appended meanwhile; other programs may read, write, rename
    // and delete it while it is open.
    virtual FsResult<std::unique_ptr<WritableFile>> open_for_appending(const std::filesystem::path& path) = 0;

    // Appends all of `bytes` to an existing file (never created or truncated), repeating short
    // writes, other programs still able to read, write and delete it.
    virtual FsResult<void> append_to_existing(const std::filesystem::path& path, std::span<const std::byte> bytes) = 0;
    // Copies a file with the system's copy; an existing target is replaced.
    virtual FsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Renames a file, replacing a file at `to` in one step.
    virtual FsResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Deletes one file (never a folder; a link itself, never its target); a missing file is NotFound.
    virtual FsResult<void> remove_file(const std::filesystem::path& path) = 0;
    // Makes the content and the names of every listed file durable, as one step where the system
    // allows it: the posix backend syncs each file system they lie on once (a thousand files cost
    // one sync, not a thousand), the Windows one flushes each file.
    virtual FsResult<void> flush_files(std::span<const std::filesystem::path> files) = 0;
    // Creates the folder and every missing parent; an existing folder is not an error.
    virtual FsResult<void> create_folders(const std::filesystem::path& folder) = 0;
    // The same, and then the folder itself (new or not) is one only this user may list or enter: mode
    // 0700 here. On Windows a folder below the user's profile already has the profile's access list
    // (the user, the system and administrators) by inheritance, which is kept as it is.
    virtual FsResult<void> create_private_folders(const std::filesystem::path& folder) = 0;
    // As create_for_writing, but a new file only this user may read or write (mode 0600 here; on
    // Windows it inherits its folder's access list).
    virtual FsResult<std::unique_ptr<WritableFile>> create_private_file(const std::filesystem::path& path) = 0;
    // Removes a folder that holds nothing (never its content; a link itself is not removed).
    virtual FsResult<void> remove_empty_folder(const std::filesystem::path& folder) = 0;
    // Hides a file from the folder views (Explorer's, a file dialog's) while it stays where it is: the
    // hidden attribute on Windows; nothing where a name beginning with "." is what hides a file.
    virtual FsResult<void> hide(const std::filesystem::path& path) = 0;

    // ---- below a folder, no link followed ----
    // `path` lies below `root`, component by component, with no "." or ".." among the components below
    // it (else the call fails with "not below its folder"). The folder `root` names must itself be a
    // folder and not a link; every folder between it and `path` is opened from its parent's handle
    // without following a link or another name-surrogate reparse point, so a folder swapped for a link
    // to somewhere else fails ("too many levels of symbolic links") instead of leading there. The last
    // component is never followed either.
    virtual FsResult<std::unique_ptr<ReadableFile>> open_read_beneath(const std::filesystem::path& root,
                                                                      const std::filesystem::path& path) = 0;
    virtual FsResult<FileMetadata> metadata_beneath(const std::filesystem::path& root, const std::filesystem::path& path) = 0;
    virtual FsResult<FileIdentity> identity_beneath(const std::filesystem::path& root, const std::filesystem::path& path) = 0;
    // Renames the file at `from` to `to`, both below `root`, when it is still the file `expected`
    // names (else "file changed" and nothing moves); nothing may exist at `to` ("already exists").
    virtual FsResult<void> move_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                                        const std::filesystem::path& to, const FileIdentity& expected) = 0;
    // Deletes the file at `path` below `root` when it is still the file `expected` names (else "file
    // changed" and nothing is deleted).
    virtual FsResult<void> remove_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                               const FileIdentity& expected) = 0;

    // open_read_beneath, metadata_beneath and identity_beneath for many files below `root`. The posix
    // backend holds the folders on the way between calls; by default each call walks afresh.
    virtual std::unique_ptr<FoldersBeneath> hold_folders_beneath(const std::filesystem::path& root);

    // Creates `path` when missing (never truncated) and takes an exclusive lock on it without waiting:
    // the lock, or a null lock when another holder has it.
    virtual FsResult<std::unique_ptr<FileLock>> try_lock_file(const std::filesystem::path& path) = 0;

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
// Windows: the application-data and home folders answer APPDATA, LOCALAPPDATA and USERPROFILE when
// they are set, else the known folders the shell names.
std::shared_ptr<FileSystem> make_windows_file_system();
// The backend of the system this program was built for.
std::shared_ptr<FileSystem> make_file_system();

// Everything left to read from `file`.
FsResult<std::string> read_to_end(ReadableFile& file);

// The failure of a ..._beneath call whose path does not lie below its folder, and of a move or delete
// whose file is no longer the expected one.
inline constexpr std::string_view kNotBelowFolder = "not below its folder";
inline constexpr std::string_view kFileChanged = "file changed";

// The components of `path` below `root` (each an ordinary name), or none when it does not lie below it
// or one of them is empty, "." or "..".
std::optional<std::vector<std::filesystem::path>> components_below(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path);

// The whole content of a file, read in one opening.
FsResult<std::string> read_whole_file(FileSystem& fs, const std::filesystem::path& path, Links links = Links::Follow);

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

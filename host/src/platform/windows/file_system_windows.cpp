// Files, folders and drives on Windows.
//
// Every open shares reading, writing and deletion with other programs, so a file another program
// holds open for writing without sharing its writes with us fails to open with a sharing violation:
// that is how a file still being written reads as locked. Opens that only look at a file (metadata,
// identity) ask for no data access, so share modes never refuse them.
//
// Symbolic links and junctions are the reparse points that stand for another path (name surrogates);
// they are what "a link" means here. Other reparse points (cloud placeholders and their kind) are the
// file or folder they hold and are only flagged.
//
// Canonical paths and an opened file's final path both come from GetFinalPathNameByHandleW, in long
// names, with the "\\?\" prefix taken off so that they compare with the paths the rest of the system
// builds ("C:\..." and "\\server\share\...").
//
// Below a folder (the ..._beneath calls) each component is opened from its parent's handle with
// NtCreateFile (its one relative open), the reparse point itself rather than its target, and refused
// when it is a name surrogate; a move renames and a removal deletes through the file's own handle,
// after its identity was checked on that handle.
#include "platform/file_system.hpp"

#include <windows.h>
#include <shlobj.h>
#include <winnetwk.h>
#include <winternl.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

namespace fs = std::filesystem;
using windows::Handle;
using windows::long_path;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers do not name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The fixed wording of the failures callers tell apart; none for the rest.
std::optional<FsError> known_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return FsError::not_found();
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return FsError::permission_denied();
        case ERROR_SHARING_VIOLATION: return FsError::other("sharing violation");
        case ERROR_LOCK_VIOLATION: return FsError::other("lock violation");
        case ERROR_SEM_TIMEOUT: return FsError::other("timed out");
        case ERROR_CRC:
        case ERROR_IO_DEVICE: return FsError::other("input/output error");
        case ERROR_NOT_READY: return FsError::other("device not ready");
        case ERROR_DIRECTORY: return FsError::other("not a directory");
        case ERROR_DIR_NOT_EMPTY: return FsError::other("directory not empty");
        case ERROR_CANT_RESOLVE_FILENAME: return FsError::other("too many levels of symbolic links");
        case ERROR_FILENAME_EXCED_RANGE: return FsError::other("file name too long");
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kErrorDiskQuotaExceeded: return FsError::no_space();
        case ERROR_WRITE_PROTECT: return FsError::other("read-only file system");
        case ERROR_BUSY: return FsError::other("resource busy");
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return FsError::other("already exists");
        default: return std::nullopt;
    }
}

// A failed call: the fixed wording when callers tell it apart, else the call with its code.
FsError call_error(std::string_view call, DWORD code) {
    if (auto known = known_error(code)) return *known;
    return FsError::other(windows::call_failed(call, code));
}

tl::unexpected<FsError> failed(std::string_view call) { return tl::unexpected(call_error(call, GetLastError())); }

std::chrono::system_clock::time_point time_of(FILETIME time) {
    // FILETIME counts 100 ns ticks since 1601-01-01; the system clock counts from 1970-01-01.
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds((ticks - kTicksTo1970) * 100)));
}

bool is_name_surrogate(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// What an open handle tells about its file.
struct HandleFacts {
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD reparse_tag = 0;
    DWORD file_type = FILE_TYPE_DISK;
};

FsResult<HandleFacts> facts_of(HANDLE handle) {
    HandleFacts out;
    if (!GetFileInformationByHandle(handle, &out.info)) return failed("GetFileInformationByHandle");
    if (out.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
            return failed("GetFileInformationByHandleEx");
        out.reparse_tag = tag.ReparseTag;
    }
    out.file_type = GetFileType(handle);
    return out;
}

FileMetadata metadata_of(const HandleFacts& facts, bool link_itself) {
    const DWORD attributes = facts.info.dwFileAttributes;
    FileMetadata out;
    const bool link = link_itself && is_name_surrogate(attributes, facts.reparse_tag);
    if (link || facts.file_type != FILE_TYPE_DISK) out.kind = FileKind::Other;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY) out.kind = FileKind::Folder;
    else out.kind = FileKind::File;
    out.size = (static_cast<std::uint64_t>(facts.info.nFileSizeHigh) << 32) | facts.info.nFileSizeLow;
    out.reparse_point = link_itself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.modified = time_of(facts.info.ftLastWriteTime);
    out.hard_links = facts.info.nNumberOfLinks;
    return out;
}

// Opens a file or folder only to look at it: no data access, so no share mode refuses it.
FsResult<Handle> open_to_inspect(const fs::path& path, Links links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle handle(CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle) return failed("CreateFileW");
    return handle;
}

FsResult<HandleFacts> inspect(const fs::path& path, Links links) {
    auto handle = open_to_inspect(path, links);
    if (!handle) return tl::unexpected(handle.error());
    return facts_of(handle->get());
}

// "\\?\C:\a" is "C:\a" and "\\?\UNC\server\share" is "\\server\share".
fs::path without_long_prefix(std::wstring path) {
    constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kLocal = L"\\\\?\\";
    if (path.starts_with(kUnc)) return fs::path(L"\\\\" + path.substr(kUnc.size()));
    if (path.starts_with(kLocal) && path.size() >= kLocal.size() + 2 && path[kLocal.size() + 1] == L':')
        return fs::path(path.substr(kLocal.size()));
    return fs::path(std::move(path));
}

FsResult<fs::path> final_path_of(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return failed("GetFinalPathNameByHandleW");
        // Too small a buffer answers the size it needs, terminator included.
        if (length < buffer.size()) {
            buffer.resize(length);
            return without_long_prefix(std::move(buffer));
        }
        buffer.resize(length);
    }
}

// Writes all of `bytes`, repeating short writes; WriteFile takes at most a DWORD at a time.
FsResult<void> write_all(HANDLE handle, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return failed("WriteFile");
        bytes = bytes.subspan(written);
    }
    return {};
}

FileIdentity identity_of(const HandleFacts& facts) {
    return FileIdentity{facts.info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(facts.info.nFileIndexHigh) << 32) | facts.info.nFileIndexLow};
}

// One component opened from its parent's handle, the reparse point itself and never what it points to.
FsResult<Handle> nt_open(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    UNICODE_STRING text{};
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status_block{};
    HANDLE opened = nullptr;
    const NTSTATUS status =
        NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0, kShareAll, FILE_OPEN,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) return tl::unexpected(call_error("NtCreateFile", RtlNtStatusToDosError(status)));
    return Handle(opened);
}

// The same, a name surrogate refused as a link is elsewhere.
FsResult<Handle> open_relative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    auto handle = nt_open(parent, name, access, options);
    if (!handle) return handle;
    auto facts = facts_of(handle->get());
    if (!facts) return tl::unexpected(facts.error());
    if (is_name_surrogate(facts->info.dwFileAttributes, facts->reparse_tag))
        return tl::unexpected(FsError::other("too many levels of symbolic links"));
    return handle;
}

// The folder a ..._beneath call names last but one, reached from `root` (itself no link) one folder at
// a time; with the last component's name.
struct BeneathParent {
    Handle folder;
    std::wstring name;
};

FsResult<BeneathParent> open_parent_beneath(const fs::path& root, const fs::path& path) {
    auto components = components_below(root, path);
    if (!components) return tl::unexpected(FsError::other(std::string(kNotBelowFolder)));
    Handle folder(CreateFileW(long_path(root).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return failed("CreateFileW");
    auto facts = facts_of(folder.get());
    if (!facts) return tl::unexpected(facts.error());
    if (is_name_surrogate(facts->info.dwFileAttributes, facts->reparse_tag))
        return tl::unexpected(FsError::other("too many levels of symbolic links"));
    if ((facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return tl::unexpected(FsError::other("not a directory"));
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        auto next = open_relative(folder.get(), (*components)[i].native(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                  FILE_DIRECTORY_FILE);
        if (!next) return tl::unexpected(next.error());
        folder = std::move(*next);
    }
    return BeneathParent{std::move(folder), components->back().native()};
}

// The file below `root` opened for deletion or renaming, when it is still the file `expected` names.
FsResult<Handle> open_expected_beneath(const fs::path& root, const fs::path& path, const FileIdentity& expected) {
    auto parent = open_parent_beneath(root, path);
    if (!parent) return tl::unexpected(parent.error());
    auto file = open_relative(parent->folder.get(), parent->name, DELETE | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
    if (!file) return tl::unexpected(file.error());
    auto facts = facts_of(file->get());
    if (!facts) return tl::unexpected(facts.error());
    if (identity_of(*facts) != expected) return tl::unexpected(FsError::other(std::string(kFileChanged)));
    return file;
}

class WindowsFileLock final : public FileLock {
public:
    explicit WindowsFileLock(Handle handle) : handle_(std::move(handle)) {}

private:
    Handle handle_;  // closing it releases the lock
};

class WindowsListing final : public FolderListing {
public:
    // An empty listing, or one whose search found `first` already.
    WindowsListing() = default;
    WindowsListing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), pending_(first) {}
    ~WindowsListing() override {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    }
    WindowsListing(const WindowsListing&) = delete;
    WindowsListing& operator=(const WindowsListing&) = delete;

    std::optional<FsResult<FolderEntry>> next() override {
        while (pending_) {
            const WIN32_FIND_DATAW found = *pending_;
            pending_.reset();
            WIN32_FIND_DATAW following{};
            if (FindNextFileW(find_, &following)) {
                pending_ = following;
            } else if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) {
                late_error_ = call_error("FindNextFileW", code);
            }
            const std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") continue;
            return FsResult<FolderEntry>(entry_of(found));
        }
        if (late_error_) return FsResult<FolderEntry>(tl::unexpected(*std::exchange(late_error_, std::nullopt)));
        return std::nullopt;
    }

private:
    static FolderEntry entry_of(const WIN32_FIND_DATAW& found) {
        FolderEntry out;
        out.name = fs::path(found.cFileName);
        const DWORD attributes = found.dwFileAttributes;
        // A listing's entry carries its reparse tag in dwReserved0.
        out.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        out.name_surrogate = is_name_surrogate(attributes, found.dwReserved0);
        if (out.name_surrogate) out.kind = EntryKind::Link;
        else if (attributes & FILE_ATTRIBUTE_DEVICE) out.kind = EntryKind::Other;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY) out.kind = EntryKind::Folder;
        else out.kind = EntryKind::File;
        return out;
    }

    HANDLE find_ = INVALID_HANDLE_VALUE;
    std::optional<WIN32_FIND_DATAW> pending_;
    std::optional<FsError> late_error_;
};

class WindowsReadableFile final : public ReadableFile {
public:
    explicit WindowsReadableFile(Handle handle) : handle_(std::move(handle)) {}

    FsResult<fs::path> final_path() override { return final_path_of(handle_.get()); }

    FsResult<FileMetadata> metadata() override {
        auto facts = facts_of(handle_.get());
        if (!facts) return tl::unexpected(facts.error());
        return metadata_of(*facts, false);
    }

    FsResult<FileIdentity> identity() override {
        auto facts = facts_of(handle_.get());
        if (!facts) return tl::unexpected(facts.error());
        return identity_of(*facts);
    }

    FsResult<std::size_t> read(std::span<std::byte> buffer) override {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_.get(), buffer.data(), chunk, &got, nullptr)) {
            // A pipe whose writer has gone is at its end.
            if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
            return failed("ReadFile");
        }
        return static_cast<std::size_t>(got);
    }

private:
    Handle handle_;
};

class WindowsWritableFile final : public WritableFile {
public:
    explicit WindowsWritableFile(Handle handle) : handle_(std::move(handle)) {}

    FsResult<void> write(std::span<const std::byte> bytes) override { return write_all(handle_.get(), bytes); }

    FsResult<void> flush() override {
        if (!FlushFileBuffers(handle_.get())) return failed("FlushFileBuffers");
        return {};
    }

    FsResult<void> close() override {
        const HANDLE handle = handle_.release();
        if (handle != nullptr && !CloseHandle(handle)) return failed("CloseHandle");
        return {};
    }

private:
    Handle handle_;
};

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found);
    std::optional<fs::path> out;
    if (SUCCEEDED(result) && found != nullptr && *found != L'\0') out = fs::path(found);
    CoTaskMemFree(found);
    return out;
}

// The environment's value when it is set (a test or a launcher moves the whole program's data with
// it, and the rest of the program reads the same variable), else the folder the shell names.
std::optional<fs::path> named_folder(std::string_view variable, REFKNOWNFOLDERID id) {
    if (auto set = environment_path(variable)) return set;
    return known_folder(id);
}

// Whether the drive at `root` ("Z:\") is a remembered network connection that is not connected.
bool remembered_but_disconnected(const fs::path& root) {
    const std::wstring drive = root.native().substr(0, 2);
    wchar_t remote[MAX_PATH + 1];
    DWORD size = MAX_PATH + 1;
    return WNetGetConnectionW(drive.c_str(), remote, &size) == ERROR_CONNECTION_UNAVAIL;
}

// What the entry below `root` is itself (a link at the end described, not refused).
FsResult<HandleFacts> inspect_beneath(const fs::path& root, const fs::path& path) {
    auto parent = open_parent_beneath(root, path);
    if (!parent) return tl::unexpected(parent.error());
    auto handle = nt_open(parent->folder.get(), parent->name, FILE_READ_ATTRIBUTES, 0);
    if (!handle) return tl::unexpected(handle.error());
    return facts_of(handle->get());
}

class WindowsFileSystem final : public FileSystem {
public:
    std::uint32_t logical_drives() override { return GetLogicalDrives(); }
    fs::path drive_root(char letter) override { return fs::path(std::string{letter, ':', '\\'}); }
    DriveType drive_type(const fs::path& root) override {
        const UINT type = GetDriveTypeW(root.c_str());
        // A network drive the user mapped and that is not connected now (its server away, the laptop
        // off the office network): anything asked of it waits for the network's own time-out while
        // Windows tries to reconnect, so it counts as a drive with nothing to read. Asking the
        // connection's state goes to no server.
        if (type == DRIVE_REMOTE && remembered_but_disconnected(root)) return DriveType::NoRootDirectory;
        return type <= static_cast<UINT>(DriveType::RamDisk) ? static_cast<DriveType>(type) : DriveType::Unknown;
    }

    FsResult<std::unique_ptr<FolderListing>> list_folder(const fs::path& folder) override {
        // Asked of a file, FindFirstFileW would answer "path not found"; say what it is instead.
        const DWORD attributes = GetFileAttributesW(long_path(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return failed("GetFileAttributesW");
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return tl::unexpected(FsError::other("not a directory"));
        WIN32_FIND_DATAW first{};
        std::wstring pattern = long_path(folder);
        if (!pattern.ends_with(L'\\')) pattern += L'\\';
        pattern += L'*';
        const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            // A drive's root has no "." entry: an empty one finds nothing at all.
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::unique_ptr<FolderListing>(std::make_unique<WindowsListing>());
            return failed("FindFirstFileExW");
        }
        return std::unique_ptr<FolderListing>(std::make_unique<WindowsListing>(find, first));
    }

    FsResult<FileMetadata> metadata(const fs::path& path, Links links) override {
        auto facts = inspect(path, links);
        if (!facts) return tl::unexpected(facts.error());
        return metadata_of(*facts, links == Links::DoNotFollow);
    }

    FsResult<FileIdentity> identity(const fs::path& path, Links links) override {
        auto facts = inspect(path, links);
        if (!facts) return tl::unexpected(facts.error());
        return identity_of(*facts);
    }

    FsResult<fs::path> canonical(const fs::path& path) override {
        auto handle = open_to_inspect(path, Links::Follow);
        if (!handle) return tl::unexpected(handle.error());
        return final_path_of(handle->get());
    }

    FsResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path, Links links) override {
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
        Handle handle(CreateFileW(long_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
        if (!handle) return failed("CreateFileW");
        if (links == Links::DoNotFollow) {
            // Opening the reparse point itself is how Windows declines to go through it; a link so
            // opened is refused rather than read as a file, in the words a refused link has elsewhere.
            auto facts = facts_of(handle.get());
            if (!facts) return tl::unexpected(facts.error());
            if (is_name_surrogate(facts->info.dwFileAttributes, facts->reparse_tag))
                return tl::unexpected(FsError::other("too many levels of symbolic links"));
        }
        return std::unique_ptr<ReadableFile>(std::make_unique<WindowsReadableFile>(std::move(handle)));
    }

    FsResult<std::unique_ptr<WritableFile>> create_for_writing(const fs::path& path) override {
        Handle handle(CreateFileW(long_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return failed("CreateFileW");
        return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(std::move(handle)));
    }

    FsResult<std::unique_ptr<WritableFile>> open_for_appending(const fs::path& path) override {
        // Append access alone: the system puts every write at the end of the file.
        Handle handle(CreateFileW(long_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return failed("CreateFileW");
        return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(std::move(handle)));
    }

    FsResult<void> append_to_existing(const fs::path& path, std::span<const std::byte> bytes) override {
        // Append access without write access: every write lands at the end, whoever else writes.
        Handle handle(CreateFileW(long_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return failed("CreateFileW");
        return write_all(handle.get(), bytes);
    }

    FsResult<void> copy_file(const fs::path& from, const fs::path& to) override {
        if (!CopyFileW(long_path(from).c_str(), long_path(to).c_str(), /*bFailIfExists=*/FALSE)) return failed("CopyFileW");
        return {};
    }

    FsResult<void> rename_replacing(const fs::path& from, const fs::path& to) override {
        // One step on the same volume; write-through so the new name is on the disk when this returns.
        if (!MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return failed("MoveFileExW");
        return {};
    }

    FsResult<void> remove_file(const fs::path& path) override {
        if (DeleteFileW(long_path(path).c_str())) return {};
        const DWORD code = GetLastError();
        if (code != ERROR_ACCESS_DENIED) return tl::unexpected(call_error("DeleteFileW", code));
        // A link to a folder is a folder to DeleteFileW; removing it as one removes the link alone.
        auto facts = inspect(path, Links::DoNotFollow);
        if (!facts || (facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return tl::unexpected(call_error("DeleteFileW", code));
        if (!is_name_surrogate(facts->info.dwFileAttributes, facts->reparse_tag))
            return tl::unexpected(FsError::other("is a directory"));
        if (!RemoveDirectoryW(long_path(path).c_str())) return failed("RemoveDirectoryW");
        return {};
    }

    FsResult<void> flush_files(std::span<const fs::path> files) override {
        for (const auto& file : files) {
            // FlushFileBuffers needs write access; it writes out the file's content and its entry.
            Handle handle(CreateFileW(long_path(file).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!handle) return failed("CreateFileW");
            if (!FlushFileBuffers(handle.get())) return failed("FlushFileBuffers");
        }
        return {};
    }

    FsResult<void> create_folders(const fs::path& folder) override {
        if (CreateDirectoryW(long_path(folder).c_str(), nullptr)) return {};
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS) {
            const DWORD attributes = GetFileAttributesW(long_path(folder).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
            return tl::unexpected(FsError::other("not a directory"));
        }
        const fs::path parent = folder.parent_path();
        if (code != ERROR_PATH_NOT_FOUND || parent.empty() || parent == folder)
            return tl::unexpected(call_error("CreateDirectoryW", code));
        if (auto made = create_folders(parent); !made) return made;
        if (CreateDirectoryW(long_path(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
        return failed("CreateDirectoryW");
    }

    FsResult<void> remove_empty_folder(const fs::path& folder) override {
        // RemoveDirectoryW would take a link to a folder away; only a real folder is removed here.
        auto facts = inspect(folder, Links::DoNotFollow);
        if (!facts) return tl::unexpected(facts.error());
        if (is_name_surrogate(facts->info.dwFileAttributes, facts->reparse_tag) ||
            (facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return tl::unexpected(FsError::other("not a directory"));
        if (!RemoveDirectoryW(long_path(folder).c_str())) return failed("RemoveDirectoryW");
        return {};
    }

    FsResult<void> hide(const fs::path& path) override {
        const std::wstring name = long_path(path);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return failed("GetFileAttributesW");
        if (attributes & FILE_ATTRIBUTE_HIDDEN) return {};
        if (!SetFileAttributesW(name.c_str(), (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN))
            return failed("SetFileAttributesW");
        return {};
    }

    // The profile's access list reaches the folder by inheritance; nothing is loosened or added.
    FsResult<void> create_private_folders(const fs::path& folder) override { return create_folders(folder); }
    FsResult<std::unique_ptr<WritableFile>> create_private_file(const fs::path& path) override {
        return create_for_writing(path);
    }

    FsResult<std::unique_ptr<ReadableFile>> open_read_beneath(const fs::path& root, const fs::path& path) override {
        auto parent = open_parent_beneath(root, path);
        if (!parent) return tl::unexpected(parent.error());
        auto file = open_relative(parent->folder.get(), parent->name, GENERIC_READ, FILE_NON_DIRECTORY_FILE);
        if (!file) return tl::unexpected(file.error());
        return std::unique_ptr<ReadableFile>(std::make_unique<WindowsReadableFile>(std::move(*file)));
    }

    FsResult<FileMetadata> metadata_beneath(const fs::path& root, const fs::path& path) override {
        auto facts = inspect_beneath(root, path);
        if (!facts) return tl::unexpected(facts.error());
        return metadata_of(*facts, true);
    }

    FsResult<FileIdentity> identity_beneath(const fs::path& root, const fs::path& path) override {
        auto facts = inspect_beneath(root, path);
        if (!facts) return tl::unexpected(facts.error());
        return identity_of(*facts);
    }

    FsResult<void> move_beneath(const fs::path& root, const fs::path& from, const fs::path& to,
                                const FileIdentity& expected) override {
        auto file = open_expected_beneath(root, from, expected);
        if (!file) return tl::unexpected(file.error());
        auto target = open_parent_beneath(root, to);
        if (!target) return tl::unexpected(target.error());
        // The new name relative to the target folder's handle, never replacing a file. Given to the
        // system call itself: a Win32 wrapper may read the name as a path of its own.
        std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + target->name.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = target->folder.get();
        info->FileNameLength = static_cast<ULONG>(target->name.size() * sizeof(wchar_t));
        std::copy(target->name.begin(), target->name.end(), info->FileName);
        IO_STATUS_BLOCK status_block{};
        const NTSTATUS status = NtSetInformationFile(file->get(), &status_block, info, static_cast<ULONG>(buffer.size()),
                                                     FileRenameInformation);
        if (!NT_SUCCESS(status))
            return tl::unexpected(call_error("NtSetInformationFile", RtlNtStatusToDosError(status)));
        return {};
    }

    FsResult<void> remove_file_beneath(const fs::path& root, const fs::path& path, const FileIdentity& expected) override {
        auto file = open_expected_beneath(root, path, expected);
        if (!file) return tl::unexpected(file.error());
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(file->get(), FileDispositionInfo, &disposition, sizeof disposition))
            return failed("SetFileInformationByHandle");
        return {};
    }

    FsResult<std::unique_ptr<FileLock>> try_lock_file(const fs::path& path) override {
        Handle handle(CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return failed("CreateFileW");
        OVERLAPPED at{};
        if (!LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            if (GetLastError() == ERROR_LOCK_VIOLATION) return std::unique_ptr<FileLock>();
            return failed("LockFileEx");
        }
        return std::unique_ptr<FileLock>(std::make_unique<WindowsFileLock>(std::move(handle)));
    }

    std::optional<fs::path> roaming_app_data() override { return named_folder("APPDATA", FOLDERID_RoamingAppData); }
    std::optional<fs::path> local_app_data() override { return named_folder("LOCALAPPDATA", FOLDERID_LocalAppData); }
    std::optional<fs::path> home_folder() override { return named_folder("USERPROFILE", FOLDERID_Profile); }

    std::vector<fs::path> system_folders() override {
        std::vector<fs::path> out;
        for (const KNOWNFOLDERID* id : {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
            auto folder = known_folder(*id);
            if (!folder) continue;
            auto resolved = canonical(*folder);
            if (resolved && std::find(out.begin(), out.end(), *resolved) == out.end()) out.push_back(std::move(*resolved));
        }
        return out;
    }
};

}  // namespace

FsError FsError::from_system(int code) {
    if (auto known = known_error(static_cast<DWORD>(code))) return *known;
    return other(fmt::format("error {}", code));
}

std::shared_ptr<FileSystem> make_windows_file_system() { return std::make_shared<WindowsFileSystem>(); }

}  // namespace lumenook_desktop_lib::platform

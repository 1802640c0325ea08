#pragma once
// A FileSystem over another one that fails, or stops in the middle, where a test says: per operation
// and per exact path (as the caller passes it). The calls that reach a path below a folder count as
// the operation they stand for on that path (opening it, its metadata or identity, renaming or
// removing it). It also stands in for what this machine lacks: drive
// letters with their types, the user's home, system and application-data folders, and files that
// another program holds open without sharing (Linux has no share modes). Tests run as root, so
// refused permissions and unreadable entries come from here rather than from chmod.
//
// Threading: rules and counters sit behind one mutex; any number of threads may use the file system
// while a test changes its rules.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::platform {

enum class FsOperation : std::uint8_t {
    List,           // list_folder of the path
    ReadEntry,      // one entry of a listing; the path is the entry's full path (folder / name)
    Metadata,       // metadata, links followed or not
    Canonical,
    OpenRead,
    Read,           // reading from a file opened by this path
    Append,         // append_to_existing, and opening for appending
    Copy,           // the source path
    CreateFolders,
    Identity,
    CreateForWriting,
    Write,          // writing to a file created or opened for appending by this path
    FlushWritten,   // flush() of such a file
    Rename,         // the source path
    Remove,
    FlushFiles,     // each listed path of flush_files
    RemoveFolder,
    Lock,           // try_lock_file of the path
};

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(std::shared_ptr<FileSystem> inner = make_file_system());

    // From now on `operation` on exactly `path` fails with `error`.
    void fail(FsOperation operation, std::filesystem::path path, FsError error);
    // From now on `operation` on exactly `path` throws: a failure inside the call that is not a value
    // (it stands for a crash of the routine that made the call).
    void crash(FsOperation operation, std::filesystem::path path);
    // Runs `action` once, just before the next `operation` on exactly `path` goes to the inner system.
    void before_next(FsOperation operation, std::filesystem::path path, std::function<void()> action);
    // Drops every fault and pending action (drives, folders and held files stay).
    void clear_faults();

    // Another program holds `path` open without sharing it, as Windows lets a program do: until
    // release(), opening it for reading, copying, renaming and deleting it fail with a sharing
    // violation. Its metadata and identity still read.
    void hold_without_sharing(std::filesystem::path path);
    void release(const std::filesystem::path& path);

    // Calls of `operation` made so far, on any path.
    std::size_t calls(FsOperation operation) const;

    // Once a drive is added, only added drives exist: the mask holds their letters, drive_root names
    // their folder and drive_type answers their type (other roots: no root directory).
    void add_drive(char letter, DriveType type, std::filesystem::path root);
    void set_home_folder(std::optional<std::filesystem::path> folder);
    void set_system_folders(std::vector<std::filesystem::path> folders);
    void set_app_data(std::optional<std::filesystem::path> roaming, std::optional<std::filesystem::path> local);

    std::uint32_t logical_drives() override;
    std::filesystem::path drive_root(char letter) override;
    DriveType drive_type(const std::filesystem::path& root) override;
    FsResult<std::unique_ptr<FolderListing>> list_folder(const std::filesystem::path& folder) override;
    FsResult<FileMetadata> metadata(const std::filesystem::path& path, Links links) override;
    FsResult<std::filesystem::path> canonical(const std::filesystem::path& path) override;
    FsResult<FileIdentity> identity(const std::filesystem::path& path, Links links) override;
    FsResult<std::unique_ptr<ReadableFile>> open_read(const std::filesystem::path& path, Links links) override;
    FsResult<std::unique_ptr<WritableFile>> create_for_writing(const std::filesystem::path& path) override;
    FsResult<std::unique_ptr<WritableFile>> open_for_appending(const std::filesystem::path& path) override;
    FsResult<void> append_to_existing(const std::filesystem::path& path, std::span<const std::byte> bytes) override;
    FsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FsResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FsResult<void> remove_file(const std::filesystem::path& path) override;
    FsResult<void> flush_files(std::span<const std::filesystem::path> files) override;
    FsResult<void> create_folders(const std::filesystem::path& folder) override;
    FsResult<void> remove_empty_folder(const std::filesystem::path& folder) override;
    FsResult<void> hide(const std::filesystem::path& path) override;
    FsResult<void> create_private_folders(const std::filesystem::path& folder) override;
    FsResult<std::unique_ptr<WritableFile>> create_private_file(const std::filesystem::path& path) override;
    FsResult<std::unique_ptr<ReadableFile>> open_read_beneath(const std::filesystem::path& root,
                                                              const std::filesystem::path& path) override;
    FsResult<FileMetadata> metadata_beneath(const std::filesystem::path& root, const std::filesystem::path& path) override;
    FsResult<FileIdentity> identity_beneath(const std::filesystem::path& root, const std::filesystem::path& path) override;
    FsResult<void> move_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                                const std::filesystem::path& to, const FileIdentity& expected) override;
    FsResult<void> remove_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                       const FileIdentity& expected) override;
    // Its calls count as the ..._beneath calls do; the inner system's own held folders serve them.
    std::unique_ptr<FoldersBeneath> hold_folders_beneath(const std::filesystem::path& root) override;
    FsResult<std::unique_ptr<FileLock>> try_lock_file(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> roaming_app_data() override;
    std::optional<std::filesystem::path> local_app_data() override;
    std::optional<std::filesystem::path> home_folder() override;
    std::vector<std::filesystem::path> system_folders() override;

    // Counts the call and answers the fault armed for it (after running a pending action), or none.
    // Throws for a crash rule. Used by the listings, files and held folders this system hands out.
    std::optional<FsError> check(FsOperation operation, const std::filesystem::path& path);
    // check(), then the sharing violation of a held path.
    std::optional<FsError> check_unshared(FsOperation operation, const std::filesystem::path& path);

private:
    struct Drive {
        DriveType type;
        std::filesystem::path root;
    };
    using Key = std::tuple<FsOperation, std::filesystem::path>;

    std::shared_ptr<FileSystem> inner_;
    mutable std::mutex mu_;
    std::map<Key, FsError> faults_;
    std::map<Key, bool> crashes_;
    std::map<Key, std::function<void()>> actions_;
    std::map<FsOperation, std::size_t> calls_;
    std::set<std::filesystem::path> held_;
    std::map<char, Drive> drives_;
    std::optional<std::optional<std::filesystem::path>> home_;
    std::optional<std::vector<std::filesystem::path>> system_folders_;
    std::optional<std::optional<std::filesystem::path>> roaming_;
    std::optional<std::optional<std::filesystem::path>> local_;
};

}  // namespace lumenook_desktop_lib::platform

// Files and folders on a POSIX system. There are no drive letters here: the drive mask is empty and
// every drive root answers "no root directory", so the cabinet search only ever sees substitute
// drives. A symbolic link is the one reparse point this system has; it is also a name surrogate.
// There are no share modes either: every open lets other programs read, write, rename and delete.
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/posix/fd.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

tl::unexpected<FsError> last_error() { return tl::unexpected(FsError::from_system(errno)); }

FileMetadata metadata_of(const struct stat& st, bool link_itself) {
    FileMetadata out;
    if (S_ISREG(st.st_mode)) out.kind = FileKind::File;
    else if (S_ISDIR(st.st_mode)) out.kind = FileKind::Folder;
    else out.kind = FileKind::Other;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.reparse_point = link_itself && S_ISLNK(st.st_mode);
    out.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    out.hard_links = static_cast<std::uint64_t>(st.st_nlink);
    return out;
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The folder a ..._beneath call names last but one, reached from `root` one folder at a time, each
// opened from its parent's descriptor and none of them (the root included) through a link; with the
// last component's name.
struct BeneathParent {
    Fd folder;
    std::string name;
};

// A folder on the way below a root: never through a link.
constexpr int kBeneathFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FsResult<BeneathParent> open_parent_beneath(const fs::path& root, const fs::path& path) {
    auto components = components_below(root, path);
    if (!components) return tl::unexpected(FsError::other(std::string(kNotBelowFolder)));
    Fd folder(::open(root.c_str(), kBeneathFolderFlags));
    if (!folder) return last_error();
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        Fd next(::openat(folder.get(), (*components)[i].c_str(), kBeneathFolderFlags));
        if (!next) return last_error();
        folder = std::move(next);
    }
    return BeneathParent{std::move(folder), components->back().native()};
}

// What the parent's entry `name` is itself (a link not followed).
FsResult<struct stat> stat_beneath(const BeneathParent& parent) {
    struct stat st {};
    if (::fstatat(parent.folder.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    return st;
}

// The entry is still the regular file `expected` names.
FsResult<void> still_the_file(const BeneathParent& parent, const FileIdentity& expected) {
    auto st = stat_beneath(parent);
    if (!st) return tl::unexpected(st.error());
    if (S_ISDIR(st->st_mode)) return tl::unexpected(FsError::other("is a directory"));
    if (!S_ISREG(st->st_mode) || identity_of(*st) != expected)
        return tl::unexpected(FsError::other(std::string(kFileChanged)));
    return {};
}

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(Fd fd) : fd_(std::move(fd)) {}

private:
    Fd fd_;  // closing it releases the lock
};

int stat_path(const fs::path& path, Links links, struct stat& st) {
    return links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
}

EntryKind entry_kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

class PosixListing final : public FolderListing {
public:
    explicit PosixListing(DIR* dir) : dir_(dir) {}
    ~PosixListing() override { ::closedir(dir_); }

    std::optional<FsResult<FolderEntry>> next() override {
        while (!ended_) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (!entry) {
                ended_ = true;
                if (errno != 0) return FsResult<FolderEntry>(last_error());
                return std::nullopt;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            FolderEntry out;
            out.name = fs::path(std::string(name));
            switch (entry->d_type) {
                case DT_REG: out.kind = EntryKind::File; break;
                case DT_DIR: out.kind = EntryKind::Folder; break;
                case DT_LNK: out.kind = EntryKind::Link; break;
                case DT_UNKNOWN: {
                    struct stat st {};
                    if (::fstatat(::dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        return FsResult<FolderEntry>(last_error());
                    out.kind = entry_kind_of(st.st_mode);
                    break;
                }
                default: out.kind = EntryKind::Other; break;
            }
            out.reparse_point = out.name_surrogate = out.kind == EntryKind::Link;
            return FsResult<FolderEntry>(std::move(out));
        }
        return std::nullopt;
    }

private:
    DIR* dir_;
    bool ended_ = false;
};

class PosixFile final : public ReadableFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    FsResult<fs::path> final_path() override {
        // The kernel's record of what this descriptor opened.
        const std::string link = "/proc/self/fd/" + std::to_string(fd_);
        char buffer[PATH_MAX + 1];
        const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
        if (length < 0) return last_error();
        return fs::path(std::string(buffer, static_cast<std::size_t>(length)));
    }

    FsResult<FileMetadata> metadata() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return last_error();
        return metadata_of(st, false);
    }

    FsResult<FileIdentity> identity() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return last_error();
        return identity_of(st);
    }

    FsResult<std::size_t> read(std::span<std::byte> buffer) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return last_error();
        }
    }

private:
    int fd_;
};

class PosixWritableFile final : public WritableFile {
public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}
    ~PosixWritableFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    FsResult<void> write(std::span<const std::byte> bytes) override {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

    FsResult<void> flush() override {
        if (::fsync(fd_) != 0) return last_error();
        return {};
    }

    FsResult<void> close() override {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) return last_error();
        return {};
    }

private:
    int fd_;
};

std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

// Non-blocking so that a named pipe or a device cannot hold the open; reads block as usual.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

FsResult<std::unique_ptr<ReadableFile>> readable(int opened) {
    Fd fd(opened);
    if (!fd) return last_error();
    // The flag changes nothing for a regular file, so only other kinds need it taken off.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
    }
    return std::unique_ptr<ReadableFile>(std::make_unique<PosixFile>(fd.release()));
}

// The folders on the way to the files below one root, held open between calls: held_[0] is the root,
// held_[i] the folder named held_[i].name in held_[i - 1], each with the identity it had when opened.
// Before a call uses them, each held folder from the root down is checked to be, still, what its path
// (the root) or its parent's entry names, a folder and no link: since a held descriptor keeps its inode
// alive, the same identity means the same folder, and a call through it reaches what a fresh walk
// would. The first that fails the check goes with all below it, and the walk goes on from its parent.
class PosixFoldersBeneath final : public FoldersBeneath {
public:
    explicit PosixFoldersBeneath(fs::path root) : root_(std::move(root)) {}

    FsResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path) override {
        auto entry = reach(path);
        if (!entry) return tl::unexpected(entry.error());
        return readable(::openat(entry->folder, entry->name.c_str(), kReadFlags | O_NOFOLLOW));
    }

    FsResult<FileMetadata> metadata(const fs::path& path) override {
        auto st = stat_entry(path);
        if (!st) return tl::unexpected(st.error());
        return metadata_of(*st, true);
    }

    FsResult<FileIdentity> identity(const fs::path& path) override {
        auto st = stat_entry(path);
        if (!st) return tl::unexpected(st.error());
        return identity_of(*st);
    }

private:
    struct Held {
        std::string name;  // empty for the root
        Fd folder;
        FileIdentity identity;
    };
    // The folder that holds the path's last component, and that component.
    struct Entry {
        int folder = -1;
        std::string name;
    };

    bool still_in_place(std::size_t i) const {
        struct stat st {};
        const int rc = i == 0 ? ::lstat(root_.c_str(), &st)
                              : ::fstatat(held_[i - 1].folder.get(), held_[i].name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        return rc == 0 && S_ISDIR(st.st_mode) && identity_of(st) == held_[i].identity;
    }

    // Opens the root (nothing held yet) or the folder `name` in the last held one, as a fresh walk does.
    FsResult<void> hold(std::string name) {
        Fd folder(held_.empty() ? ::open(root_.c_str(), kBeneathFolderFlags)
                                : ::openat(held_.back().folder.get(), name.c_str(), kBeneathFolderFlags));
        if (!folder) return last_error();
        struct stat st {};
        if (::fstat(folder.get(), &st) != 0) return last_error();
        held_.push_back({std::move(name), std::move(folder), identity_of(st)});
        return {};
    }

    FsResult<Entry> reach(const fs::path& path) {
        auto components = components_below(root_, path);
        if (!components) return tl::unexpected(FsError::other(std::string(kNotBelowFolder)));
        // The root and every folder between it and the last component.
        const std::size_t depth = components->size();
        std::size_t kept = 0;
        while (kept < held_.size() && kept < depth && (kept == 0 || held_[kept].name == (*components)[kept - 1].native()) &&
               still_in_place(kept))
            ++kept;
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(kept), held_.end());
        while (held_.size() < depth) {
            if (auto opened = hold(held_.empty() ? std::string() : (*components)[held_.size() - 1].native()); !opened)
                return tl::unexpected(opened.error());
        }
        return Entry{held_.back().folder.get(), components->back().native()};
    }

    FsResult<struct stat> stat_entry(const fs::path& path) {
        auto entry = reach(path);
        if (!entry) return tl::unexpected(entry.error());
        struct stat st {};
        if (::fstatat(entry->folder, entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
        return st;
    }

    fs::path root_;
    std::vector<Held> held_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::uint32_t logical_drives() override { return 0; }
    fs::path drive_root(char letter) override { return fs::path(std::string{letter, ':', '\\'}); }
    DriveType drive_type(const fs::path&) override { return DriveType::NoRootDirectory; }

    FsResult<std::unique_ptr<FolderListing>> list_folder(const fs::path& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return last_error();
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            return tl::unexpected(FsError::from_system(err));
        }
        return std::unique_ptr<FolderListing>(std::make_unique<PosixListing>(dir));
    }

    FsResult<FileMetadata> metadata(const fs::path& path, Links links) override {
        struct stat st {};
        if (stat_path(path, links, st) != 0) return last_error();
        return metadata_of(st, links == Links::DoNotFollow);
    }

    FsResult<FileIdentity> identity(const fs::path& path, Links links) override {
        struct stat st {};
        if (stat_path(path, links, st) != 0) return last_error();
        return identity_of(st);
    }

    FsResult<fs::path> canonical(const fs::path& path) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return last_error();
        fs::path out(resolved);
        std::free(resolved);
        return out;
    }

    FsResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path, Links links) override {
        return readable(::open(path.c_str(), kReadFlags | (links == Links::DoNotFollow ? O_NOFOLLOW : 0)));
    }

    FsResult<std::unique_ptr<WritableFile>> create_for_writing(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return last_error();
        return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
    }

    FsResult<std::unique_ptr<WritableFile>> create_private_file(const fs::path& path) override {
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd) return last_error();
        // A file that was there already keeps its mode through O_CREAT: it is made private here.
        if (::fchmod(fd.get(), 0600) != 0) return last_error();
        return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd.release()));
    }

    FsResult<std::unique_ptr<WritableFile>> open_for_appending(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return last_error();
        return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
    }

    FsResult<void> append_to_existing(const fs::path& path, std::span<const std::byte> bytes) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return last_error();
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fd);
                return tl::unexpected(FsError::from_system(err));
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return last_error();
        return {};
    }

    FsResult<void> copy_file(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return tl::unexpected(FsError::from_system(ec.value()));
        return {};
    }

    FsResult<void> rename_replacing(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
        return {};
    }

    FsResult<void> remove_file(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) return last_error();
        return {};
    }

    FsResult<void> flush_files(std::span<const fs::path> files) override {
        // syncfs writes out everything the file system holds for its files, names included, so one
        // call per file system stands for an fsync of every file and of the folders that name them.
        std::set<dev_t> synced;
        for (const auto& file : files) {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) return last_error();
            if (!synced.insert(st.st_dev).second) continue;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) return last_error();
            const int rc = ::syncfs(fd);
            const int err = errno;
            ::close(fd);
            if (rc != 0) return tl::unexpected(FsError::from_system(err));
        }
        return {};
    }

    FsResult<void> create_folders(const fs::path& folder) override {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return tl::unexpected(FsError::from_system(ec.value()));
        return {};
    }

    FsResult<void> remove_empty_folder(const fs::path& folder) override {
        if (::rmdir(folder.c_str()) != 0) return last_error();
        return {};
    }

    FsResult<void> create_private_folders(const fs::path& folder) override {
        if (auto made = create_folders(folder); !made) return made;
        if (::chmod(folder.c_str(), 0700) != 0) return last_error();
        return {};
    }

    FsResult<std::unique_ptr<ReadableFile>> open_read_beneath(const fs::path& root, const fs::path& path) override {
        auto parent = open_parent_beneath(root, path);
        if (!parent) return tl::unexpected(parent.error());
        return readable(::openat(parent->folder.get(), parent->name.c_str(), kReadFlags | O_NOFOLLOW));
    }

    FsResult<FileMetadata> metadata_beneath(const fs::path& root, const fs::path& path) override {
        auto parent = open_parent_beneath(root, path);
        if (!parent) return tl::unexpected(parent.error());
        auto st = stat_beneath(*parent);
        if (!st) return tl::unexpected(st.error());
        return metadata_of(*st, true);
    }

    FsResult<FileIdentity> identity_beneath(const fs::path& root, const fs::path& path) override {
        auto parent = open_parent_beneath(root, path);
        if (!parent) return tl::unexpected(parent.error());
        auto st = stat_beneath(*parent);
        if (!st) return tl::unexpected(st.error());
        return identity_of(*st);
    }

    FsResult<void> move_beneath(const fs::path& root, const fs::path& from, const fs::path& to,
                                const FileIdentity& expected) override {
        auto source = open_parent_beneath(root, from);
        if (!source) return tl::unexpected(source.error());
        auto target = open_parent_beneath(root, to);
        if (!target) return tl::unexpected(target.error());
        if (auto same = still_the_file(*source, expected); !same) return same;
        if (::renameat2(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str(),
                        RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL && errno != ENOSYS) return last_error();
        // A file system without the no-replace rename: the target is checked, then renamed onto.
        if (stat_beneath(*target)) return tl::unexpected(FsError::other("already exists"));
        if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0)
            return last_error();
        return {};
    }

    FsResult<void> remove_file_beneath(const fs::path& root, const fs::path& path, const FileIdentity& expected) override {
        auto parent = open_parent_beneath(root, path);
        if (!parent) return tl::unexpected(parent.error());
        if (auto same = still_the_file(*parent, expected); !same) return same;
        if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) != 0) return last_error();
        return {};
    }

    std::unique_ptr<FoldersBeneath> hold_folders_beneath(const fs::path& root) override {
        return std::make_unique<PosixFoldersBeneath>(root);
    }

    FsResult<std::unique_ptr<FileLock>> try_lock_file(const fs::path& path) override {
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd) return last_error();
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return std::unique_ptr<FileLock>();
            if (errno != EINTR) return last_error();
        }
        return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(std::move(fd)));
    }

    // Linux has no roaming profile: both answer the same data folder.
    std::optional<fs::path> roaming_app_data() override {
        if (auto set = env_path("APPDATA")) return set;
        return data_home();
    }
    // A name beginning with "." is what hides a file here.
    FsResult<void> hide(const fs::path&) override { return {}; }

    std::optional<fs::path> local_app_data() override {
        if (auto set = env_path("LOCALAPPDATA")) return set;
        return data_home();
    }

    std::optional<fs::path> home_folder() override {
        if (auto home = env_path("HOME")) return home;
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) return fs::path(entry->pw_dir);
        return std::nullopt;
    }

    std::vector<fs::path> system_folders() override {
        std::vector<fs::path> out;
        for (const char* folder : {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
                                   "/run", "/sbin", "/sys", "/usr", "/var"}) {
            if (auto resolved = canonical(folder)) out.push_back(std::move(*resolved));
        }
        return out;
    }

private:
    std::optional<fs::path> data_home() {
        if (auto xdg = env_path("XDG_DATA_HOME")) return xdg;
        if (auto home = home_folder()) return *home / ".local" / "share";
        return std::nullopt;
    }
};

}  // namespace

FsError FsError::from_system(int code) {
    switch (code) {
        case ENOENT: return not_found();
        case EACCES:
        case EPERM: return permission_denied();
        case ETIMEDOUT: return other("timed out");
        case EIO: return other("input/output error");
        case ENOTDIR: return other("not a directory");
        case EISDIR: return other("is a directory");
        case ELOOP: return other("too many levels of symbolic links");
        case ENAMETOOLONG: return other("file name too long");
        case ENOSPC:
        case EDQUOT: return no_space();
        case EROFS: return other("read-only file system");
        case EBUSY: return other("resource busy");
        case EEXIST: return other("already exists");
        default: {
            std::string text = std::generic_category().message(code);
            if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            return other(std::move(text));
        }
    }
}

std::shared_ptr<FileSystem> make_posix_file_system() { return std::make_shared<PosixFileSystem>(); }

}  // namespace lumenook_desktop_lib::platform

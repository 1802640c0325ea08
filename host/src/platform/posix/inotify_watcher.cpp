// The recursive folder watch on Linux: one inotify instance per watch, one kernel watch per folder of
// the tree. inotify watches one folder, not a tree, so folders are added as they appear: a folder
// created (or moved in) is watched at once, its own subfolders with it, and reported as a path so
// that the caller's expansion finds files written into it before its watch existed. A folder moved
// away loses its watches; moved back in, it is watched again under its new name.
//
// Links below the root are never followed (IN_DONT_FOLLOW, and the tree walk does not descend
// through them). The event thread waits on the inotify descriptor and on an eventfd that the
// destructor raises.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fswatch.hpp"
#include "platform/posix/fd.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

WatchError system_error(WatchError::Kind kind, int code, fs::path path) {
    return {kind, std::generic_category().message(code), {std::move(path)}};
}

class InotifyWatch final : public FolderWatch {
public:
    InotifyWatch(Fd inotify, Fd wake, WatchCallback callback)
        : inotify_(std::move(inotify)), wake_(std::move(wake)), callback_(std::move(callback)) {}

    ~InotifyWatch() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
            thread_.join();
        }
    }

    tl::expected<void, WatchError> watch_root(const fs::path& root) {
        // The root itself may be reached through a link; nothing below it is.
        const int wd = ::inotify_add_watch(inotify_.get(), root.c_str(), kChangeMask);
        if (wd < 0) {
            const int err = errno;
            if (err == ENOENT || err == ENOTDIR) return tl::unexpected(system_error(WatchError::Kind::PathNotFound, err, root));
            if (err == ENOSPC) return tl::unexpected(system_error(WatchError::Kind::MaxFilesWatch, err, root));
            return tl::unexpected(system_error(WatchError::Kind::Io, err, root));
        }
        root_wd_ = wd;
        folders_[wd] = {root, 0};
        return watch_children(root, 0);
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

private:
    struct Folder {
        fs::path path;
        int depth = 0;
    };

    // Watches `folder` (at `depth` below the root) and every folder below it. A folder that vanished
    // or cannot be read meanwhile is left out; only running out of watches is an error.
    tl::expected<void, WatchError> watch_tree(const fs::path& folder, int depth) {
        if (depth > kMaxWatchDepth) return {};
        const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kChangeMask | IN_DONT_FOLLOW);
        if (wd < 0) {
            if (errno == ENOSPC) return tl::unexpected(system_error(WatchError::Kind::MaxFilesWatch, ENOSPC, folder));
            return {};
        }
        folders_[wd] = {folder, depth};
        return watch_children(folder, depth);
    }

    tl::expected<void, WatchError> watch_children(const fs::path& folder, int depth) {
        if (depth >= kMaxWatchDepth) return {};
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return {};
        std::vector<fs::path> children;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool is_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                is_folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (is_folder) children.push_back(folder / std::string(name));
        }
        ::closedir(dir);
        for (const auto& child : children)
            if (auto added = watch_tree(child, depth + 1); !added) return added;
        return {};
    }

    // A folder moved away: its watches and its subfolders' go, so that its old paths are not reported.
    void forget_tree(const fs::path& folder) {
        for (auto it = folders_.begin(); it != folders_.end();) {
            const auto& path = it->second.path;
            const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
            if (it->first != root_wd_ && end == folder.end()) {
                ::inotify_rm_watch(inotify_.get(), it->first);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void run() {
        alignas(struct inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        bool root_lost = false;
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                callback_(tl::unexpected(system_error(WatchError::Kind::Io, errno, folders_[root_wd_].path)));
                return;
            }
            if (fds[1].revents) return;
            const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                callback_(tl::unexpected(system_error(WatchError::Kind::Io, errno, folders_[root_wd_].path)));
                return;
            }
            WatchReport report;
            std::optional<WatchError> error;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                handle(*event, report, error, root_lost);
            }
            if (!report.paths.empty()) callback_(std::move(report));
            if (error) callback_(tl::unexpected(std::move(*error)));
        }
    }

    void handle(const struct inotify_event& event, WatchReport& report, std::optional<WatchError>& error,
                bool& root_lost) {
        if (event.mask & IN_Q_OVERFLOW) {
            if (!error) error = WatchError{WatchError::Kind::Overflow, "event queue overflowed", {folders_[root_wd_].path}};
            return;
        }
        auto found = folders_.find(event.wd);
        if (found == folders_.end()) return;
        if (event.wd == root_wd_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
            if (!root_lost && !error)
                error = WatchError{WatchError::Kind::RootLost, "the watched folder is gone", {found->second.path}};
            root_lost = true;
            return;
        }
        if (event.mask & IN_IGNORED) {
            folders_.erase(found);
            return;
        }
        if (event.len == 0 || event.name[0] == '\0') return;  // the folder's own deletion or move
        const Folder folder = found->second;
        fs::path path = folder.path / std::string(event.name);
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM) forget_tree(path);
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                if (auto added = watch_tree(path, folder.depth + 1); !added && !error) error = added.error();
            }
        }
        if (report.paths.empty() || report.paths.back() != path) report.paths.push_back(std::move(path));
    }

    Fd inotify_;
    Fd wake_;
    WatchCallback callback_;
    std::map<int, Folder> folders_;  // the event thread's alone once it runs
    int root_wd_ = -1;
    std::thread thread_;
};

class InotifyFolderWatcher final : public FolderWatcher {
public:
    tl::expected<std::unique_ptr<FolderWatch>, WatchError> watch_recursive(const fs::path& root,
                                                                           WatchCallback callback) override {
        Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify) {
            const int err = errno;
            return tl::unexpected(system_error(err == EMFILE ? WatchError::Kind::MaxFilesWatch : WatchError::Kind::Io, err, root));
        }
        Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) return tl::unexpected(system_error(WatchError::Kind::Io, errno, root));
        auto watch = std::make_unique<InotifyWatch>(std::move(inotify), std::move(wake), std::move(callback));
        if (auto watched = watch->watch_root(root); !watched) return tl::unexpected(watched.error());
        watch->start();
        return std::unique_ptr<FolderWatch>(std::move(watch));
    }
};

}  // namespace

std::shared_ptr<FolderWatcher> make_inotify_folder_watcher() { return std::make_shared<InotifyFolderWatcher>(); }

std::shared_ptr<FolderWatcher> make_folder_watcher() { return make_inotify_folder_watcher(); }

}  // namespace lumenook_desktop_lib::platform

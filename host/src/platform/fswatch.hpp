#pragma once
// The folder-watcher seam: a recursive watch of one folder tree that calls back, on a thread of its
// own, with the paths of each change or with an error. Every folder below the root is watched, also
// the ones created later; a new folder is reported as a path of its own, so that a caller who expands
// reported folders finds the files that landed in it before its watch was set. Links below the root
// are never followed, and the tree is watched to a bounded depth.
//
// Errors are reports too: the system's event queue overflowed (changes were lost), the root went away
// or a folder could not be watched. After an error the watch may have missed changes; the caller
// decides whether to rebuild it.
//
// Ownership: a FolderWatch runs until it is destroyed; its destructor stops the watch thread and waits
// for it, so the callback is never called once the destructor has returned. The callback must not
// destroy its own watch. Backends: `inotify` (here), `scripted` (tests push reports and errors); `windows`
// (ReadDirectoryChangesW with bWatchSubtree).
//
// Threading: a FolderWatcher may create watches from any thread; each watch calls its callback from
// one thread at a time.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

struct WatchError {
    enum class Kind {
        Io,             // the system refused or failed (creating the watch, reading its events)
        PathNotFound,   // the root does not exist or is not a folder
        MaxFilesWatch,  // the system's limit of watches was reached
        Overflow,       // the system dropped changes: its event queue overflowed
        RootLost,       // the watched root was deleted, moved or unmounted
    };
    Kind kind = Kind::Io;
    std::string message;                       // the system's text, or what happened
    std::vector<std::filesystem::path> paths;  // the paths concerned, when known

    // "Io { message: ..., paths: [...] }": the kind, the text and the paths, for a log field.
    std::string debug() const;
};

// One change report: the paths it concerns (a file or folder created, written, renamed to or from,
// deleted, or its attributes changed), in the order the system reported them.
struct WatchReport {
    std::vector<std::filesystem::path> paths;
};

using WatchEvent = tl::expected<WatchReport, WatchError>;
using WatchCallback = std::function<void(WatchEvent)>;

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;
    // Starts watching `root` and every folder below it; fails when the root cannot be watched (it
    // does not exist, is no folder, or the system refuses).
    virtual tl::expected<std::unique_ptr<FolderWatch>, WatchError> watch_recursive(const std::filesystem::path& root,
                                                                                   WatchCallback callback) = 0;
};

// How deep below the root folders are watched.
inline constexpr int kMaxWatchDepth = 32;

std::shared_ptr<FolderWatcher> make_inotify_folder_watcher();

// Windows: one ReadDirectoryChangesW over the tree. The system keeps a watch's changes in a buffer of
// `buffer_bytes`; changes that do not fit are lost and reported as Overflow.
inline constexpr std::size_t kWindowsWatchBufferBytes = 64 * 1024;
std::shared_ptr<FolderWatcher> make_windows_folder_watcher(std::size_t buffer_bytes = kWindowsWatchBufferBytes);

// The watcher of the system this program was built for (defined by that backend).
std::shared_ptr<FolderWatcher> make_folder_watcher();

// Tests' watcher: no system watch behind it. Reports and errors pushed by the test are delivered to
// every live watch's callback on the test's thread; creating a watch can be made to fail.
class ScriptedFolderWatcher final : public FolderWatcher {
public:
    tl::expected<std::unique_ptr<FolderWatch>, WatchError> watch_recursive(const std::filesystem::path& root,
                                                                           WatchCallback callback) override;

    // Delivers a report (or an error) to every live watch; answers how many got it.
    std::size_t report(std::vector<std::filesystem::path> paths);
    std::size_t report_error(WatchError error);
    // Every live watch lets its callback go without a last error, as a system watch whose stream
    // ended: it stays live until destroyed but delivers nothing more.
    void end_streams();
    // The next `count` watch_recursive calls fail with `error` (0: they succeed again).
    void fail_watches(std::size_t count, WatchError error = {WatchError::Kind::PathNotFound, "No such file or directory", {}});

    std::size_t live_watches() const;
    // Watches created so far (failed attempts not counted) and attempts made.
    std::size_t watches_created() const;
    std::size_t attempts() const;

private:
    class Watch;
    struct Entry {
        std::size_t id;
        WatchCallback callback;
    };
    std::size_t deliver(const WatchEvent& event);
    void forget(std::size_t id);

    // Held while callbacks run, so that a watch's destructor waits for a delivery in progress.
    mutable std::mutex mu_;
    std::vector<Entry> live_;
    std::size_t next_id_ = 0;
    std::size_t created_ = 0;
    std::size_t attempts_ = 0;
    std::size_t failures_left_ = 0;
    WatchError failure_;
};

}  // namespace lumenook_desktop_lib::platform

#include "platform/fswatch.hpp"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/windows/handle.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

namespace fs = std::filesystem;
using windows::Handle;

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

WatchError call_error(WatchError::Kind kind, std::string_view call, DWORD code, const fs::path& path) {
    return WatchError{kind, windows::call_failed(call, code), {path}};
}

int depth_of(const fs::path& relative) {
    int depth = 0;
    for (auto it = relative.begin(); it != relative.end(); ++it) ++depth;
    return depth;
}

// One ReadDirectoryChangesW over the whole tree. The system follows no reparse point below the root.
class WindowsFolderWatch final : public FolderWatch {
public:
    WindowsFolderWatch(fs::path root, Handle folder, Handle changed, Handle stop, std::size_t buffer_bytes,
                       WatchCallback callback)
        : root_(std::move(root)),
          folder_(std::move(folder)),
          changed_(std::move(changed)),
          stop_(std::move(stop)),
          // DWORD-aligned, as the call requires.
          buffer_((buffer_bytes + sizeof(DWORD) - 1) / sizeof(DWORD)),
          callback_(std::move(callback)) {}

    ~WindowsFolderWatch() override {
        SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
    }

    tl::expected<void, WatchError> start() {
        if (auto armed = arm(); !armed) return armed;
        thread_ = std::thread([this] { run(); });
        return {};
    }

private:
    tl::expected<void, WatchError> arm() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = changed_.get();
        ResetEvent(changed_.get());
        if (!ReadDirectoryChangesW(folder_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size() * sizeof(DWORD)),
                                   TRUE, kChanges, nullptr, &overlapped_, nullptr))
            return tl::unexpected(call_error(WatchError::Kind::Io, "ReadDirectoryChangesW", GetLastError(), root_));
        return {};
    }

    void run() {
        const HANDLE events[] = {stop_.get(), changed_.get()};
        while (true) {
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0 + 1) break;  // stopping (or the wait itself failed)
            DWORD bytes = 0;
            if (!GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE)) {
                const DWORD code = GetLastError();
                if (code == ERROR_NOTIFY_ENUM_DIR) {
                    overflowed();
                } else {
                    lost_or_failed("ReadDirectoryChangesW", code);
                    break;
                }
            } else if (bytes == 0) {
                // The changes did not fit the buffer: the system kept none of them.
                overflowed();
            } else {
                deliver(bytes);
            }
            if (auto armed = arm(); !armed) {
                if (!root_exists()) lost_or_failed("ReadDirectoryChangesW", ERROR_FILE_NOT_FOUND);
                else callback_(tl::unexpected(armed.error()));
                break;
            }
        }
        CancelIoEx(folder_.get(), &overlapped_);
        DWORD ignored = 0;
        GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
    }

    void deliver(DWORD bytes) {
        WatchReport report;
        const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
        for (DWORD offset = 0; offset < bytes;) {
            const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
            const fs::path relative(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
            if (depth_of(relative) <= kMaxWatchDepth + 1) report.paths.push_back(root_ / relative);
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
        if (!report.paths.empty()) callback_(std::move(report));
    }

    void overflowed() {
        callback_(tl::unexpected(
            WatchError{WatchError::Kind::Overflow, "the system's change queue overflowed: changes were lost", {root_}}));
    }

    void lost_or_failed(std::string_view call, DWORD code) {
        const auto kind = root_exists() ? WatchError::Kind::Io : WatchError::Kind::RootLost;
        callback_(tl::unexpected(call_error(kind, call, code, root_)));
    }

    bool root_exists() const {
        const DWORD attributes = GetFileAttributesW(root_.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    fs::path root_;
    Handle folder_;
    Handle changed_;
    Handle stop_;
    std::vector<DWORD> buffer_;
    WatchCallback callback_;
    OVERLAPPED overlapped_{};
    std::thread thread_;
};

class WindowsFolderWatcher final : public FolderWatcher {
public:
    explicit WindowsFolderWatcher(std::size_t buffer_bytes) : buffer_bytes_(buffer_bytes) {}

    tl::expected<std::unique_ptr<FolderWatch>, WatchError> watch_recursive(const fs::path& root,
                                                                           WatchCallback callback) override {
        const DWORD attributes = GetFileAttributesW(root.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return tl::unexpected(WatchError{WatchError::Kind::PathNotFound, "not a folder", {root}});
        Handle folder(CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!folder) return tl::unexpected(call_error(WatchError::Kind::Io, "CreateFileW", GetLastError(), root));
        Handle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!changed || !stop) return tl::unexpected(call_error(WatchError::Kind::Io, "CreateEventW", GetLastError(), root));
        auto watch = std::make_unique<WindowsFolderWatch>(root, std::move(folder), std::move(changed), std::move(stop),
                                                          buffer_bytes_, std::move(callback));
        if (auto started = watch->start(); !started) return tl::unexpected(started.error());
        return std::unique_ptr<FolderWatch>(std::move(watch));
    }

private:
    std::size_t buffer_bytes_;
};

}  // namespace

std::shared_ptr<FolderWatcher> make_windows_folder_watcher(std::size_t buffer_bytes) {
    return std::make_shared<WindowsFolderWatcher>(buffer_bytes);
}

std::shared_ptr<FolderWatcher> make_folder_watcher() { return make_windows_folder_watcher(); }

}  // namespace lumenook_desktop_lib::platform

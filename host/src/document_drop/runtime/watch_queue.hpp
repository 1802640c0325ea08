#pragma once
// The bounded queue between a folder watcher's callback and the task that drains it (the supervisor,
// the presence watcher), and the callback that feeds it. The callback never waits: a report that finds
// the queue full sets the task's rescan flag instead, so an overflow is repaired by one full scan.
// The queue's mutex and condition variable are also what its task waits on; stop and resume signals
// wake it through `wake`.
//
// Threading: `offer` and `wake` from any thread (the watcher's); the rest under `mu` by the task.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fswatch.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

struct WatchQueue {
    explicit WatchQueue(std::size_t capacity) : capacity(capacity) {}

    // A report's paths, or none for an error marker (which carries nothing of the error).
    using Entry = std::optional<std::vector<std::filesystem::path>>;

    bool offer(Entry entry) {
        {
            std::lock_guard lock(mu);
            if (entries.size() >= capacity) return false;
            entries.push_back(std::move(entry));
        }
        cv.notify_all();
        return true;
    }
    void wake() {
        std::lock_guard lock(mu);
        cv.notify_all();
    }

    const std::size_t capacity;
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<Entry> entries;  // guarded by mu
};

// The watcher callback: a report with paths is offered as they are, one without paths is dropped, an
// error becomes an error marker; what does not fit sets `rescan_needed` and wakes the task.
inline platform::WatchCallback watch_queue_callback(std::shared_ptr<WatchQueue> queue,
                                                    std::shared_ptr<std::atomic<bool>> rescan_needed) {
    return [queue = std::move(queue), rescan = std::move(rescan_needed)](platform::WatchEvent event) {
        if (event && event->paths.empty()) return;
        WatchQueue::Entry entry;
        if (event) entry = std::move(event->paths);
        if (!queue->offer(std::move(entry))) {
            rescan->store(true);
            queue->wake();
        }
    };
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

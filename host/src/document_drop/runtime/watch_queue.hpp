#pragma once
// The bounded queue between a folder watcher's callback and the task that drains it (the supervisor,
// the presence watcher), and the callback that feeds it. The callback never waits: a report that finds
// the queue full sets the task's rescan flag instead, so an overflow is repaired by one full scan.
// The queue's mutex and condition variable are also what its task waits on; stop and resume signals
// wake it through `wake`.
//
// The callback is the queue's one sender. When its last copy goes while the task still holds the watch
// (a watch whose stream ended without a last error), the queue is closed: no report comes any more,
// and the task rebuilds its watch. A watch the task drops itself is no closing (`forget_sender`).
//
// Threading: `offer`, `wake` and a sender's end from any thread (the watcher's); the rest under `mu`
// by the task.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

    // A new sender: the queue is open again; answers the sender's number.
    std::uint64_t open_sender() {
        std::lock_guard lock(mu);
        closed = false;
        return ++sender;
    }
    // The sender `id` went: the queue closes, unless a newer sender took its place or the task let it go.
    void sender_gone(std::uint64_t id) {
        {
            std::lock_guard lock(mu);
            if (id != sender) return;
            closed = true;
        }
        cv.notify_all();
    }
    // The task drops the sender's watch itself (or its watch could not be made): no closing.
    void forget_sender() {
        std::lock_guard lock(mu);
        ++sender;
        closed = false;
    }

    const std::size_t capacity;
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<Entry> entries;  // guarded by mu
    bool closed = false;        // guarded by mu
    std::uint64_t sender = 0;   // guarded by mu: the number of the current sender
};

// The callback's hold on its queue; the last copy of the callback takes it along.
struct WatchQueueSender {
    explicit WatchQueueSender(std::shared_ptr<WatchQueue> q) : queue(std::move(q)), id(queue->open_sender()) {}
    WatchQueueSender(const WatchQueueSender&) = delete;
    WatchQueueSender& operator=(const WatchQueueSender&) = delete;
    ~WatchQueueSender() { queue->sender_gone(id); }

    const std::shared_ptr<WatchQueue> queue;
    const std::uint64_t id;
};

// The watcher callback: a report with paths is offered as they are, one without paths is dropped, an
// error becomes an error marker; what does not fit sets `rescan_needed` and wakes the task.
inline platform::WatchCallback watch_queue_callback(std::shared_ptr<WatchQueue> queue,
                                                    std::shared_ptr<std::atomic<bool>> rescan_needed) {
    return [sender = std::make_shared<const WatchQueueSender>(std::move(queue)),
            rescan = std::move(rescan_needed)](platform::WatchEvent event) {
        if (event && event->paths.empty()) return;
        WatchQueue::Entry entry;
        if (event) entry = std::move(event->paths);
        if (!sender->queue->offer(std::move(entry))) {
            rescan->store(true);
            sender->queue->wake();
        }
    };
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

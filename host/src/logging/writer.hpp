#pragma once
// One log file's writer: emitting threads enqueue formatted lines, one thread writes them. A full queue
// drops the line at once; the emitting thread never waits on the file.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/rotating_file.hpp"

namespace lumenook_desktop_lib::logging {

inline constexpr std::size_t kLogQueueLines = 128'000;

// The bounded queue between emitting threads and a writer thread.
class LineQueue {
public:
    explicit LineQueue(std::size_t capacity = kLogQueueLines) : capacity_(capacity) {}

    // False (and the line dropped) when the queue is full or closed.
    bool try_push(std::string line);
    // Blocks until a line is there or the queue is closed and empty (then none).
    std::optional<std::string> pop();
    // Blocks the same way, then takes every queued line at once, in order; empty when closed and empty.
    std::deque<std::string> pop_all();
    void close();
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    std::size_t capacity_;
    bool closed_ = false;
};

class LogWriter {
public:
    explicit LogWriter(std::unique_ptr<RotatingLogFile> file, std::size_t capacity = kLogQueueLines);
    // Writes out what is still queued, then ends the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Never blocks on the file; false when the line was dropped.
    bool enqueue(std::string line) { return queue_.try_push(std::move(line)); }
    const std::filesystem::path& path() const { return path_; }

private:
    LineQueue queue_;
    std::filesystem::path path_;
    std::unique_ptr<RotatingLogFile> file_;
    std::thread thread_;
};

// Creates `folder` with its parents, opens "<log name>-<channel>.log" in it and starts its writer;
// null when the folder or the file cannot be made.
std::unique_ptr<LogWriter> open_log_writer_in(const std::filesystem::path& folder, std::string_view log_name);
// The same in host_log_dir(); null when there is no log folder.
std::unique_ptr<LogWriter> open_log_writer(std::string_view log_name);

}  // namespace lumenook_desktop_lib::logging

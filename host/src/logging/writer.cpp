#include "logging/writer.hpp"

#include "logging/paths.hpp"

namespace lumenook_desktop_lib::logging {

bool LineQueue::try_push(std::string line) {
    bool was_empty = false;
    {
        std::lock_guard lock(mu_);
        if (closed_ || lines_.size() >= capacity_) return false;
        was_empty = lines_.empty();
        lines_.push_back(std::move(line));
    }
    // The writer waits only on an empty queue.
    if (was_empty) cv_.notify_one();
    return true;
}

std::optional<std::string> LineQueue::pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::deque<std::string> LineQueue::pop_all() {
    std::deque<std::string> out;
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    out.swap(lines_);  // emitting threads wait for the swap only
    return out;
}

void LineQueue::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

std::size_t LineQueue::size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
}

LogWriter::LogWriter(std::unique_ptr<RotatingLogFile> file, std::size_t capacity)
    : queue_(capacity), path_(file->path()), file_(std::move(file)) {
    thread_ = std::thread([this] {
        // A failed write drops its lines; the thread goes on with the next ones.
        for (auto lines = queue_.pop_all(); !lines.empty(); lines = queue_.pop_all()) file_->write_lines(lines);
    });
}

LogWriter::~LogWriter() {
    queue_.close();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<LogWriter> open_log_writer_in(const std::filesystem::path& folder, std::string_view log_name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return nullptr;
    auto file = open_rotating_log_file(folder / log_file_name(log_name));
    if (!file) return nullptr;
    return std::make_unique<LogWriter>(std::move(file));
}

std::unique_ptr<LogWriter> open_log_writer(std::string_view log_name) {
    const auto folder = host_log_dir();
    if (!folder) return nullptr;
    return open_log_writer_in(*folder, log_name);
}

}  // namespace lumenook_desktop_lib::logging

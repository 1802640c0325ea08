#include "logging/rotating_file.hpp"

#include <limits>
#include <span>
#include <string>

namespace lumenook_desktop_lib::logging {
namespace {

std::filesystem::path numbered(const std::filesystem::path& live, int n) {
    auto path = live;
    path += "." + std::to_string(n);
    return path;
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::shared_ptr<platform::FileSystem> files, std::filesystem::path path,
                                 std::unique_ptr<platform::WritableFile> live, std::uint64_t written,
                                 std::uint64_t max_bytes, int kept)
    : files_(std::move(files)), path_(std::move(path)), live_(std::move(live)), written_(written),
      max_bytes_(max_bytes), kept_(kept) {}

void RotatingLogFile::rotate() {
    if (live_) {
        (void)live_->close();
        live_.reset();
    }
    // An older file that is missing leaves a gap; renaming it fails and the next one moves on.
    for (int k = kept_; k >= 2; --k) (void)files_->rename_replacing(numbered(path_, k - 1), numbered(path_, k));
    (void)files_->rename_replacing(path_, numbered(path_, 1));
    if (open_live()) written_ = 0;
}

bool RotatingLogFile::open_live() {
    auto opened = files_->open_for_appending(path_);
    if (!opened) return false;
    live_ = std::move(*opened);
    return true;
}

// `pending` bytes are about to be written before a line of `n` bytes.
bool RotatingLogFile::needs_rotation(std::uint64_t pending, std::uint64_t n) const {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t count = written_ > kMax - pending ? kMax : written_ + pending;
    const std::uint64_t sum = count > kMax - n ? kMax : count + n;
    return count > 0 && sum > max_bytes_;
}

bool RotatingLogFile::write(std::string_view line) {
    if (needs_rotation(0, line.size())) rotate();
    return write_bytes(line);
}

bool RotatingLogFile::write_lines(const std::deque<std::string>& lines) {
    bool all = true;
    std::string pending;
    for (const auto& line : lines) {
        if (needs_rotation(pending.size(), line.size())) {
            if (!pending.empty()) all = write_bytes(pending) && all;
            pending.clear();
            if (needs_rotation(0, line.size())) rotate();
        }
        pending += line;
    }
    if (!pending.empty()) all = write_bytes(pending) && all;
    return all;
}

bool RotatingLogFile::write_bytes(std::string_view bytes) {
    if (!live_ && !open_live()) return false;
    if (!live_->write(std::as_bytes(std::span(bytes.data(), bytes.size())))) return false;
    written_ += bytes.size();
    return true;
}

std::unique_ptr<RotatingLogFile> open_rotating_log_file(const std::filesystem::path& path) {
    auto files = platform::make_file_system();
    auto live = files->open_for_appending(path);
    if (!live) return nullptr;
    const auto metadata = files->metadata(path, platform::Links::Follow);
    const std::uint64_t size = metadata ? metadata->size : 0;
    return std::make_unique<RotatingLogFile>(std::move(files), path, std::move(*live), size);
}

}  // namespace lumenook_desktop_lib::logging

#include "logging/rotating_file.hpp"

#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenook_desktop_lib::logging {
namespace {

int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::filesystem::path numbered(const std::filesystem::path& live, int n) {
    return std::filesystem::path(live.string() + "." + std::to_string(n));
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path path, int fd, std::uint64_t written, std::uint64_t max_bytes,
                                 int kept)
    : path_(std::move(path)), fd_(fd), written_(written), max_bytes_(max_bytes), kept_(kept) {}

RotatingLogFile::~RotatingLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RotatingLogFile::rotate() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::error_code ec;
    for (int k = kept_; k >= 2; --k) {
        const auto from = numbered(path_, k - 1);
        if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, numbered(path_, k), ec);
    }
    std::filesystem::rename(path_, numbered(path_, 1), ec);
    if (open_live()) written_ = 0;
}

bool RotatingLogFile::open_live() {
    fd_ = open_append(path_);
    return fd_ >= 0;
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
    if (fd_ < 0 && !open_live()) return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, data, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        left -= static_cast<std::size_t>(w);
        written_ += static_cast<std::uint64_t>(w);
    }
    return true;
}

std::unique_ptr<RotatingLogFile> open_rotating_log_file(const std::filesystem::path& path) {
    const int fd = open_append(path);
    if (fd < 0) return nullptr;
    struct stat st{};
    const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return std::make_unique<RotatingLogFile>(path, fd, size);
}

}  // namespace lumenook_desktop_lib::logging

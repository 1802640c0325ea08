#pragma once
// A log file that rotates by size: before a line would push a non-empty live file past the maximum,
// the live file becomes ".1", ".1" becomes ".2" and so on up to the number of kept older files.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumenook_desktop_lib::logging {

inline constexpr std::uint64_t kMaxLogFileBytes = 5'242'880;
inline constexpr int kKeptLogFiles = 3;

class RotatingLogFile {
public:
    // Takes an open append descriptor of `path` (or -1) and the bytes already in it.
    RotatingLogFile(std::filesystem::path path, int fd, std::uint64_t written,
                    std::uint64_t max_bytes = kMaxLogFileBytes, int kept = kKeptLogFiles);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Writes the whole line, rotating first when needed. False when the line could not be written.
    bool write(std::string_view line);
    // The same for each line in order, with the lines between two rotations written together (the
    // bytes and the rotation points are those of writing them one by one). False when any failed.
    bool write_lines(const std::deque<std::string>& lines);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t written() const { return written_; }
    bool is_open() const { return fd_ >= 0; }

private:
    void rotate();
    bool open_live();
    bool write_bytes(std::string_view bytes);
    bool needs_rotation(std::uint64_t pending, std::uint64_t n) const;

    std::filesystem::path path_;
    int fd_;
    std::uint64_t written_;
    std::uint64_t max_bytes_;
    int kept_;
};

// Opens `path` for appending (created when missing) and wraps it, counting the bytes already there;
// null when it cannot be opened.
std::unique_ptr<RotatingLogFile> open_rotating_log_file(const std::filesystem::path& path);

}  // namespace lumenook_desktop_lib::logging

#pragma once
// A log file that rotates by size: before a line would push a non-empty live file past the maximum,
// the live file becomes ".1", ".1" becomes ".2" and so on up to the number of kept older files. The
// live file is held open for appending through the file-system seam, so other programs may read it
// (and, on Windows, rename or delete it) while it is written.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::logging {

inline constexpr std::uint64_t kMaxLogFileBytes = 5'242'880;
inline constexpr int kKeptLogFiles = 3;

class RotatingLogFile {
public:
    // Takes the live file `path` opened for appending (or none: it is opened at the first write) and
    // the bytes already in it.
    RotatingLogFile(std::shared_ptr<platform::FileSystem> files, std::filesystem::path path,
                    std::unique_ptr<platform::WritableFile> live, std::uint64_t written,
                    std::uint64_t max_bytes = kMaxLogFileBytes, int kept = kKeptLogFiles);
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Writes the whole line, rotating first when needed. False when the line could not be written.
    bool write(std::string_view line);
    // The same for each line in order, with the lines between two rotations written together (the
    // bytes and the rotation points are those of writing them one by one). False when any failed.
    bool write_lines(const std::deque<std::string>& lines);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t written() const { return written_; }
    bool is_open() const { return live_ != nullptr; }

private:
    void rotate();
    bool open_live();
    bool write_bytes(std::string_view bytes);
    bool needs_rotation(std::uint64_t pending, std::uint64_t n) const;

    std::shared_ptr<platform::FileSystem> files_;
    std::filesystem::path path_;
    std::unique_ptr<platform::WritableFile> live_;
    std::uint64_t written_;
    std::uint64_t max_bytes_;
    int kept_;
};

// Opens `path` for appending (created when missing) on the system's file system and wraps it, counting
// the bytes already there; null when it cannot be opened.
std::unique_ptr<RotatingLogFile> open_rotating_log_file(const std::filesystem::path& path);

}  // namespace lumenook_desktop_lib::logging

#pragma once
// The log-reading commands: a page follows a growing log file by byte cursor (the host's two log
// files, the sidecar's own log and its captured console output), learns the sidecar's log paths, and
// opens or closes the support log viewer window. The paths command and the viewer are behind the
// LUMENOOK_DESKTOP_LOG_VIEWER switch; reading is not.
//
// Rotation: a cursor is an offset into one particular file. The module remembers, per source, the
// file (its identity on disk) under which each recent cursor was answered; a cursor answered for
// another file than the one now at the path reads as rotated, even when the new file has already
// grown past it. Cursors the module has not answered (or has forgotten) fall back to the size rule.
//
// Threading: the commands run on the runtime's workers; the file itself is read on the blocking pool.
// `LogCursorMemory` is shared by every caller and guards itself.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"

namespace lumenook_desktop_lib::commands::logs {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::logs";
inline constexpr std::string_view kLogViewerLabel = "sidecar-log-viewer";
inline constexpr std::string_view kLogViewerTitle = "Lumenook Sidecar Logs";
inline constexpr std::uint64_t kDefaultReadBytes = 65'536;
inline constexpr std::uint64_t kMaxReadBytes = 262'144;
inline constexpr std::string_view kViewerDisabled =
    "Sidecar log viewer is disabled \u2014 set LUMENOOK_DESKTOP_LOG_VIEWER=1";

enum class LogSource { Sidecar, Process, Host, Frontend };

std::string_view log_source_word(LogSource source);

struct ReadSidecarLogRequest {
    LogSource source = LogSource::Sidecar;
    std::optional<std::uint64_t> cursor;
    std::optional<std::uint64_t> max_bytes;

    static tl::expected<ReadSidecarLogRequest, std::string> decode_arg(const Json& value);
};

struct SidecarLogChunk {
    std::string path;
    bool exists = false;
    std::uint64_t cursor = 0;
    std::string text;  // valid UTF-8
    bool truncated = false;
    bool rotated = false;

    Json to_json() const;
};

// Which file is at a path: device and file number (volume serial and file index on Windows).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The files recent cursors were answered under, per source (a bounded memory: the viewer's tabs, the
// telemetry and the report each follow their own cursors).
class LogCursorMemory {
public:
    static constexpr std::size_t kRemembered = 64;

    // Whether `cursor` was answered for a file other than `current`; none when it is not remembered.
    std::optional<bool> answered_for_other_file(LogSource source, std::uint64_t cursor, FileIdentity current) const;
    void remember(LogSource source, std::uint64_t cursor, FileIdentity file);

private:
    struct Answered {
        std::uint64_t cursor;
        FileIdentity file;
    };
    mutable std::mutex mu_;
    std::deque<Answered> answered_[4];
};

// LUMENOOK_DESKTOP_LOG_VIEWER trimmed and lower-cased is "1", "on", "yes" or "true"; read each time.
bool log_viewer_enabled();
bool log_viewer_switch_value(std::optional<std::string_view> value);

// The file of a source; `recorded_sidecar_log` is the path the running sidecar record holds.
std::optional<std::filesystem::path> resolve_log_path(LogSource source,
                                                      const std::optional<std::string>& recorded_sidecar_log);
// host_log_dir() / (name + ".log"); none without a log folder.
std::optional<std::filesystem::path> host_log_file_path(std::string_view name);

// The read limit for a request's maxBytes.
std::uint64_t read_limit(std::optional<std::uint64_t> max_bytes);

// Reads one chunk of an existing file (the blocking part of the command); failures are the
// command's Internal sentences.
tl::expected<SidecarLogChunk, std::string> read_log_chunk(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> cursor, std::uint64_t limit,
                                                          LogSource source, LogCursorMemory& memory);

// The open viewer window, or a newly built one.
platform::DesktopResult<std::shared_ptr<platform::Window>> ensure_log_viewer_window(platform::Desktop& desktop);
platform::WindowConfig log_viewer_window_config();

// Registers `read_sidecar_log_since`, `get_sidecar_log_paths`, `show_sidecar_log_viewer` and
// `hide_sidecar_log_viewer`.
void register_logs_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::logs

#pragma once
// The sidecar's loggers. Each component logs under its place in the source tree
// ("lumenook_desktop.server.client"); lines are "<UTC time>Z <name> <LEVEL> <message>". Where the lines
// go (error stream, rotating file) and the threshold are set once at start-up by configure_logging().
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lumenook_desktop::logging {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

std::string_view level_name(Level level);

// A level name as SIDECAR_LOG_LEVEL spells it, in any letter case: DEBUG, INFO, WARNING, ERROR, CRITICAL,
// with WARN and FATAL as WARNING and CRITICAL and NOTSET as the lowest threshold. Empty for anything else.
std::optional<Level> parse_level(std::string_view name);

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    bool enabled(Level level) const;
    void log(Level level, std::string_view message) const;

    template <class... A>
    void debug(fmt::format_string<A...> f, A&&... a) const { emit(Level::Debug, f, std::forward<A>(a)...); }
    template <class... A>
    void info(fmt::format_string<A...> f, A&&... a) const { emit(Level::Info, f, std::forward<A>(a)...); }
    template <class... A>
    void warning(fmt::format_string<A...> f, A&&... a) const { emit(Level::Warning, f, std::forward<A>(a)...); }
    template <class... A>
    void error(fmt::format_string<A...> f, A&&... a) const { emit(Level::Error, f, std::forward<A>(a)...); }
    template <class... A>
    void critical(fmt::format_string<A...> f, A&&... a) const { emit(Level::Critical, f, std::forward<A>(a)...); }

private:
    template <class... A>
    void emit(Level level, fmt::format_string<A...> f, A&&... a) const {
        if (enabled(level)) log(level, fmt::format(f, std::forward<A>(a)...));
    }
    std::string name_;
};

// Produces one log line (with its line end): "2026-07-31T02:58:13.455Z <name> <LEVEL> <message>\n".
// The T and the Z tell a sidecar line from a local-time host line by its shape alone. The message's
// control characters are written as escapes (common::text::escape_control_characters), so that one
// call is one line whatever text from outside it quotes.
struct UtcLogFormatter {
    std::string format(std::chrono::system_clock::time_point when, std::string_view name, Level level,
                       std::string_view message) const;
};

// A log file that is rotated before a line would take it to `max_bytes`: the current file becomes
// ".1", ".1" becomes ".2" and so on up to `generations` (the oldest is deleted). Opened for appending,
// so a restart continues the same file. Thread-safe; each line is written whole.
class RotatingFile {
public:
    static constexpr std::uintmax_t kMaxBytes = 2'000'000;
    static constexpr int kGenerations = 5;

    // Creates the parent folders and opens the file; the error text when either fails.
    static std::unique_ptr<RotatingFile> open(const std::filesystem::path& path, std::string& error,
                                              std::uintmax_t max_bytes = kMaxBytes, int generations = kGenerations);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    void write(std::string_view line);
    const std::filesystem::path& path() const { return path_; }

private:
    RotatingFile(std::filesystem::path path, std::FILE* file, std::uintmax_t size, std::uintmax_t max_bytes,
                 int generations);
    void rotate();

    std::mutex mu_;
    std::filesystem::path path_;
    std::FILE* file_;
    std::uintmax_t size_;
    std::uintmax_t max_bytes_;
    int generations_;
};

// Where logging reads its settings: an environment lookup (empty when a variable is unset) and how the
// derived file path is chosen.
struct LoggingEnvironment {
    std::function<std::optional<std::string>(std::string_view)> get;
    bool shipped_executable = false;        // a build without a source checkout beside it
    std::filesystem::path working_folder;   // for development runs
};

struct LoggingSetup {
    Level threshold = Level::Debug;
    std::optional<std::filesystem::path> file;   // the file written, when file logging is on and works
};

// The file path logging would write, or empty when file logging is off (see configure_logging).
std::optional<std::filesystem::path> resolve_log_file(const LoggingEnvironment& env);

// The channel word in the derived file name: "production" is "prod", "dev" is "local", then every
// character other than letters, digits, "-" and "_" goes; "local" when nothing is left.
std::string log_channel_word(std::string_view channel);

// Sets the threshold (SIDECAR_LOG_LEVEL, default DEBUG) and the destinations (the error stream always,
// the rotating file when SIDECAR_LOG_FILE or SIDECAR_FILE_LOGS ask for it), replacing any earlier set-up,
// and logs where the lines go. An unrecognised level is the caller's to refuse before this is called.
LoggingSetup configure_logging(const LoggingEnvironment& env);

// Tests observe lines through a capture: every line that passes the threshold is handed to it as well.
struct LogRecord {
    std::chrono::system_clock::time_point when;
    std::string name;
    Level level;
    std::string message;
};
using LogCapture = std::function<void(const LogRecord&)>;
// Installs a capture and returns its id; remove_capture(id) takes it away again.
int add_capture(LogCapture capture);
void remove_capture(int id);

// A line straight to the error stream, without time, name or level: what the entry writes before
// logging is configured. Control characters are escaped as in every other line.
void write_bare(std::string_view message);

}  // namespace lumenook_desktop::logging

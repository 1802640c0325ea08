#include "lumenook_desktop/logging.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>

#include <common/text.hpp>

#include "lumenook_desktop/calendar.hpp"

namespace lumenook_desktop::logging {

namespace fs = std::filesystem;

namespace {

// The logging set-up is process-wide by nature: every logger writes through it.
struct Destinations {
    std::mutex mu;  // guards file and captures; stderr writes take it too so lines never interleave
    std::shared_ptr<RotatingFile> file;
    std::map<int, LogCapture> captures;
    int next_capture = 1;
};

Destinations& destinations() {
    static Destinations d;
    return d;
}

std::atomic<int> g_threshold{static_cast<int>(Level::Debug)};

std::string upper_trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string out(text.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::optional<std::string> non_empty(const LoggingEnvironment& env, std::string_view name) {
    auto value = env.get ? env.get(name) : std::nullopt;
    if (value && value->empty()) return std::nullopt;
    return value;
}

bool file_logs_requested(const LoggingEnvironment& env) {
    const auto value = non_empty(env, "SIDECAR_FILE_LOGS");
    if (!value) return false;
    const auto word = upper_trimmed(*value);
    return word == "1" || word == "ON" || word == "YES" || word == "TRUE";
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warning: return "WARNING";
        case Level::Error: return "ERROR";
        case Level::Critical: return "CRITICAL";
    }
    return "INFO";
}

std::optional<Level> parse_level(std::string_view name) {
    const auto word = upper_trimmed(name);
    if (word == "DEBUG" || word == "NOTSET") return Level::Debug;
    if (word == "INFO") return Level::Info;
    if (word == "WARNING" || word == "WARN") return Level::Warning;
    if (word == "ERROR") return Level::Error;
    if (word == "CRITICAL" || word == "FATAL") return Level::Critical;
    return std::nullopt;
}

std::string UtcLogFormatter::format(std::chrono::system_clock::time_point when, std::string_view name, Level level,
                                    std::string_view message) const {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    auto ms = since_epoch.count() % 1000;
    auto seconds = since_epoch.count() / 1000;
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    calendar::utc_fields(t, tm);
    // Messages carry text from outside (request fields, settings, the page): one call stays one line,
    // and no escape sequence reaches a console.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z {} {} {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, name, level_name(level),
                       lumenook::common::text::escape_control_characters(message));
}

bool Logger::enabled(Level level) const { return static_cast<int>(level) >= g_threshold.load(); }

void Logger::log(Level level, std::string_view message) const {
    if (!enabled(level)) return;
    const auto when = std::chrono::system_clock::now();
    const auto line = UtcLogFormatter{}.format(when, name_, level, message);
    auto& d = destinations();
    std::lock_guard lock(d.mu);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (d.file) d.file->write(line);
    if (!d.captures.empty()) {
        const LogRecord record{when, name_, level, std::string(message)};
        for (auto& [id, capture] : d.captures) capture(record);
    }
}

void write_bare(std::string_view message) {
    const auto line = lumenook::common::text::escape_control_characters(message);
    auto& d = destinations();
    std::lock_guard lock(d.mu);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int add_capture(LogCapture capture) {
    auto& d = destinations();
    std::lock_guard lock(d.mu);
    const int id = d.next_capture++;
    d.captures.emplace(id, std::move(capture));
    return id;
}

void remove_capture(int id) {
    auto& d = destinations();
    std::lock_guard lock(d.mu);
    d.captures.erase(id);
}

// --- rotating file ---

namespace {

// The file for appending bytes; on Windows through the UTF-16 name, so that any path opens.
std::FILE* open_for_append(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

// Paths to and from UTF-8 text (the environment's values and the log's lines are UTF-8).
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string utf8_text(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::unique_ptr<RotatingFile> RotatingFile::open(const fs::path& path, std::string& error, std::uintmax_t max_bytes,
                                                 int generations) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            error = ec.message();
            return nullptr;
        }
    }
    std::FILE* file = open_for_append(path);
    if (!file) {
        error = std::error_code(errno, std::generic_category()).message();
        return nullptr;
    }
    const auto size = fs::file_size(path, ec);
    return std::unique_ptr<RotatingFile>(new RotatingFile(path, file, ec ? 0 : size, max_bytes, generations));
}

RotatingFile::RotatingFile(fs::path path, std::FILE* file, std::uintmax_t size, std::uintmax_t max_bytes,
                           int generations)
    : path_(std::move(path)), file_(file), size_(size), max_bytes_(max_bytes), generations_(generations) {}

RotatingFile::~RotatingFile() {
    if (file_) std::fclose(file_);
}

void RotatingFile::write(std::string_view line) {
    std::lock_guard lock(mu_);
    if (size_ > 0 && size_ + line.size() >= max_bytes_) rotate();
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    size_ += line.size();
}

void RotatingFile::rotate() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    const auto generation = [&](int n) {
        auto name = path_;
        name += "." + std::to_string(n);
        return name;
    };
    fs::remove(generation(generations_), ec);
    for (int n = generations_ - 1; n >= 1; --n) {
        if (fs::exists(generation(n), ec)) fs::rename(generation(n), generation(n + 1), ec);
    }
    fs::rename(path_, generation(1), ec);
    file_ = open_for_append(path_);
    size_ = 0;
}

// --- configuration ---

std::string log_channel_word(std::string_view channel) {
    std::string word(channel);
    if (word == "production") word = "prod";
    if (word == "dev") word = "local";
    std::erase_if(word, [](unsigned char c) { return !(std::isalnum(c) || c == '-' || c == '_'); });
    return word.empty() ? "local" : word;
}

std::optional<fs::path> resolve_log_file(const LoggingEnvironment& env) {
    if (auto explicit_path = non_empty(env, "SIDECAR_LOG_FILE")) return utf8_path(*explicit_path);
    if (!file_logs_requested(env)) return std::nullopt;
    const auto local_app_data = non_empty(env, "LOCALAPPDATA");
    if (env.shipped_executable && local_app_data) {
        const auto channel = non_empty(env, "LUMENOOK_DESKTOP_CHANNEL").value_or("local");
        return utf8_path(*local_app_data) / "Lumenook Desktop" / "logs" /
               ("lumenook-sidecar-" + log_channel_word(channel) + ".log");
    }
    return env.working_folder / "logs" / "lumenook-sidecar.log";
}

LoggingSetup configure_logging(const LoggingEnvironment& env) {
    LoggingSetup setup;
    if (auto level = non_empty(env, "SIDECAR_LOG_LEVEL")) setup.threshold = parse_level(*level).value_or(Level::Debug);

    std::shared_ptr<RotatingFile> file;
    if (const auto path = resolve_log_file(env)) {
        std::string error;
        file = RotatingFile::open(*path, error);
        if (file) {
            setup.file = *path;
        } else {
            write_bare(fmt::format("Sidecar file logging disabled ({}): {}", utf8_text(*path), error));
        }
    }
    {
        auto& d = destinations();
        std::lock_guard lock(d.mu);
        d.file = std::move(file);
    }
    g_threshold.store(static_cast<int>(setup.threshold));

    const Logger logger("lumenook_desktop.logging");
    if (setup.file) {
        logger.info("Sidecar logging to {}", utf8_text(*setup.file));
    } else {
        logger.info("Sidecar file logging disabled; stream logging only");
    }
    return setup;
}

}  // namespace lumenook_desktop::logging

#pragma once
// How every host module logs. A module keeps one Logger named by its namespace path, which is its log
// target:
//
//     namespace lumenook_desktop_lib::commands::auth {
//     namespace { const logging::Logger log{"lumenook_desktop_lib::commands::auth"}; }
//     ...
//     log.info("desktop_login: signed in as {}", user_id);
//     log.warn({{"error", err.display()}}, "Document Drop persistence unavailable");
//
// Emitting never blocks on file input or output and never fails. Where the lines go is decided once, at
// start-up, by install_logging() (logging/pipeline.hpp); until then events are dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace lumenook_desktop_lib::logging {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_word(Level level);

// A named value written after the message as name=value, the value as plain text.
struct Field {
    std::string name;
    std::string value;

    Field(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Field(std::string n, const char* v) : name(std::move(n)), value(v) {}
    Field(std::string n, std::string_view v) : name(std::move(n)), value(v) {}
    template <class T>
    Field(std::string n, const T& v) : name(std::move(n)), value(fmt::format("{}", v)) {}
};
using Fields = std::vector<Field>;

// `text` with its control characters written as escapes ("\n", "\r", "\t", and "\x1b" for the other
// C0 characters, DEL and the C1 ones, U+009B as "\x9b"), so that text from outside the host stays on
// its own log line and cannot steer a terminal. Everything else, backslashes included, is kept.
std::string escape_control_characters(std::string_view text);

// The target of events forwarded from the web front end.
inline constexpr std::string_view kFrontendTarget = "frontend";

// Where events go; the installed pipeline is one (tests may install their own).
class Sink {
public:
    virtual ~Sink() = default;
    // False when no destination would write an event of this level and target.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void emit(Level level, std::string_view target, std::string_view message, const Fields& fields) = 0;
};

// The process-wide destination of events. Replacing it is for start-up and tests only.
void set_sink(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> current_sink();

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, const Fields& fields = {});

class Logger {
public:
    explicit constexpr Logger(std::string_view target) : target_(target) {}
    constexpr std::string_view target() const { return target_; }

    bool enabled(Level level) const { return logging::enabled(level, target_); }

    template <class... A>
    void log(Level level, const Fields& fields, fmt::format_string<A...> f, A&&... a) const {
        if (enabled(level)) emit(level, target_, fmt::format(f, std::forward<A>(a)...), fields);
    }

    template <class... A>
    void trace(fmt::format_string<A...> f, A&&... a) const { log(Level::Trace, {}, f, std::forward<A>(a)...); }
    template <class... A>
    void debug(fmt::format_string<A...> f, A&&... a) const { log(Level::Debug, {}, f, std::forward<A>(a)...); }
    template <class... A>
    void info(fmt::format_string<A...> f, A&&... a) const { log(Level::Info, {}, f, std::forward<A>(a)...); }
    template <class... A>
    void warn(fmt::format_string<A...> f, A&&... a) const { log(Level::Warn, {}, f, std::forward<A>(a)...); }
    template <class... A>
    void error(fmt::format_string<A...> f, A&&... a) const { log(Level::Error, {}, f, std::forward<A>(a)...); }

    template <class... A>
    void trace(const Fields& fs, fmt::format_string<A...> f, A&&... a) const { log(Level::Trace, fs, f, std::forward<A>(a)...); }
    template <class... A>
    void debug(const Fields& fs, fmt::format_string<A...> f, A&&... a) const { log(Level::Debug, fs, f, std::forward<A>(a)...); }
    template <class... A>
    void info(const Fields& fs, fmt::format_string<A...> f, A&&... a) const { log(Level::Info, fs, f, std::forward<A>(a)...); }
    template <class... A>
    void warn(const Fields& fs, fmt::format_string<A...> f, A&&... a) const { log(Level::Warn, fs, f, std::forward<A>(a)...); }
    template <class... A>
    void error(const Fields& fs, fmt::format_string<A...> f, A&&... a) const { log(Level::Error, fs, f, std::forward<A>(a)...); }

private:
    std::string_view target_;
};

}  // namespace lumenook_desktop_lib::logging

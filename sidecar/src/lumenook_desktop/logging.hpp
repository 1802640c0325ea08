#pragma once
// The sidecar's loggers. Each component logs under its place in the source tree
// ("lumenook_desktop.server.client"); lines are "<UTC time>Z <name> <LEVEL> <message>". Where the lines
// go (error stream, rotating file) and the threshold are set once at start-up by configure_logging().
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lumenook_desktop::logging {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

std::string_view level_name(Level level);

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

}  // namespace lumenook_desktop::logging

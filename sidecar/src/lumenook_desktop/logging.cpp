#include "lumenook_desktop/logging.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace lumenook_desktop::logging {

namespace {
std::mutex g_write_mu;

std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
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

bool Logger::enabled(Level) const { return true; }

void Logger::log(Level level, std::string_view message) const {
    const auto line = fmt::format("{} {} {} {}\n", utc_now(), name_, level_name(level), message);
    std::lock_guard lock(g_write_mu);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace lumenook_desktop::logging

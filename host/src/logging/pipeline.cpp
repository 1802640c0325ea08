#include "logging/pipeline.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "logging/paths.hpp"

namespace lumenook_desktop_lib::logging {
namespace {

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "";
}

void append_time(std::string& out, lumenook::common::SystemTime time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    std::int64_t secs = micros / 1'000'000;
    std::int64_t frac = micros % 1'000'000;
    if (frac < 0) {
        frac += 1'000'000;
        --secs;
    }
    // The civil calendar of the standard library: the same on every system, with no C time calls.
    const sys_seconds at{seconds{secs}};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock_time{at - day};
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock_time.hours().count(),
                   clock_time.minutes().count(), clock_time.seconds().count(), frac);
}

}  // namespace

std::string format_line(lumenook::common::SystemTime time, Level level, std::string_view target,
                        std::string_view message, const Fields& fields, bool color) {
    std::string out;
    out.reserve(64 + target.size() + message.size());
    append_time(out, time);
    out.push_back(' ');
    if (color) out.append(level_colour(level));
    fmt::format_to(std::back_inserter(out), "{:>5}", level_word(level));
    if (color) out.append("\x1b[0m");
    out.push_back(' ');
    if (color) out.append("\x1b[2m");
    out.append(target);
    out.push_back(':');
    if (color) out.append("\x1b[0m");
    out.push_back(' ');
    out.append(message);
    for (const auto& f : fields) {
        out.push_back(' ');
        out.append(f.name);
        out.push_back('=');
        out.append(f.value);
    }
    out.push_back('\n');
    return out;
}

LogPipeline::LogPipeline(PipelineOptions options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = lumenook::common::real_clock();
}

bool LogPipeline::enabled(Level level, std::string_view target) const {
    if (target == kFrontendTarget && options_.frontend_file) return true;
    if (options_.console && options_.console_filter.allows(level, target)) return true;
    return options_.host_file && target != kFrontendTarget && options_.file_filter.allows(level, target);
}

void LogPipeline::emit(Level level, std::string_view target, std::string_view message, const Fields& fields) {
    const bool frontend = target == kFrontendTarget;
    const bool to_console = options_.console && options_.console_filter.allows(level, target);
    const bool to_host = options_.host_file && !frontend && options_.file_filter.allows(level, target);
    const bool to_frontend = options_.frontend_file && frontend;
    if (!to_console && !to_host && !to_frontend) return;

    const auto time = options_.clock->system_now();
    std::string line = format_line(time, level, target, message, fields, false);
    if (to_console) {
        const std::string shown = options_.console_color ? format_line(time, level, target, message, fields, true) : line;
        std::lock_guard lock(console_mu_);
        options_.console->write(shown.data(), static_cast<std::streamsize>(shown.size()));
        options_.console->flush();
    }
    if (to_host) options_.host_file->enqueue(std::move(line));
    else if (to_frontend) options_.frontend_file->enqueue(std::move(line));
}

bool console_color_from_env() {
    const char* v = std::getenv("NO_COLOR");
    return v == nullptr || *v == '\0';
}

std::shared_ptr<LogPipeline> install_logging(std::shared_ptr<lumenook::common::Clock> clock, std::ostream* console) {
    PipelineOptions options;
    options.clock = std::move(clock);
    options.console = console;
    options.console_color = console_color_from_env();
    options.console_filter = LevelFilter::from_env();
    options.host_file = open_log_writer(kHostLogName);
    options.file_filter = LevelFilter::from_env();
    options.frontend_file = open_log_writer(kFrontendLogName);
    auto pipeline = std::make_shared<LogPipeline>(std::move(options));
    set_sink(pipeline);
    return pipeline;
}

}  // namespace lumenook_desktop_lib::logging

#include "logging/logging.hpp"

#include <atomic>

namespace lumenook_desktop_lib::logging {
namespace {

// The one process-wide logging destination, installed at start-up.
std::atomic<std::shared_ptr<Sink>>& sink_slot() {
    static std::atomic<std::shared_ptr<Sink>> sink;
    return sink;
}

}  // namespace

std::string_view level_word(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

void set_sink(std::shared_ptr<Sink> sink) { sink_slot().store(std::move(sink)); }
std::shared_ptr<Sink> current_sink() { return sink_slot().load(); }

bool enabled(Level level, std::string_view target) {
    auto sink = current_sink();
    return sink && sink->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, const Fields& fields) {
    if (auto sink = current_sink()) sink->emit(level, target, message, fields);
}

}  // namespace lumenook_desktop_lib::logging

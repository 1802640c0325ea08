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

std::string escape_control_characters(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    std::size_t plain = 0;  // start of the run of characters not yet copied
    const auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F, in UTF-8 0xC2 followed by 0x80..0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c >= 0x20 && c != 0x7F && !c1) continue;
        flush(i);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            const auto code = c1 ? static_cast<unsigned char>(text[++i]) : c;  // a C1 character by its code
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        }
        plain = i + 1;
    }
    flush(text.size());
    return out;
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

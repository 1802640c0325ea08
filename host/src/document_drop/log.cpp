#include "document_drop/log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace lumenook_desktop_lib::document_drop {

void log_event(LogLevel level, std::string_view target, std::string_view message,
               const std::vector<LogField>& fields) {
    static constexpr const char* names[] = {"DEBUG", "INFO", "WARN", "ERROR"};
    std::string line = fmt::format("{} {}: {}", names[static_cast<int>(level)], target, message);
    for (const auto& [key, value] : fields) line += fmt::format(" {}={:?}", key, value);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace lumenook_desktop_lib::document_drop

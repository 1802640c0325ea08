#pragma once
// The one place Document Drop code writes log lines through, so the module can be pointed at the
// host's logging layer without touching its callers.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumenook_desktop_lib::document_drop {

enum class LogLevel { Debug, Info, Warn, Error };

using LogField = std::pair<std::string, std::string>;

void log_event(LogLevel level, std::string_view target, std::string_view message,
               const std::vector<LogField>& fields = {});

}  // namespace lumenook_desktop_lib::document_drop

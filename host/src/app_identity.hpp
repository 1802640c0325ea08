#pragma once
// The host's own names, which rooms on every floor use: its application identifier (the folder of its
// local data under the user's application-data folder), its log target and logger, and the id of its
// one tray icon. They live here, below the entry and the tray, so that a command, a window handler or
// Document Drop never reaches up into the rooms that start the host to learn them.
#include <string_view>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib {

inline constexpr std::string_view kAppIdentifier = "com.lumenook.desktop";
inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib";
// The host's own logger: the entry's and its window handlers'.
inline const logging::Logger log{kLogTarget};

namespace tray {
inline constexpr std::string_view kTrayId = "main";
}

}  // namespace lumenook_desktop_lib

#pragma once
// Where the host's log files live and what they are called.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::logging {

inline constexpr std::string_view kHostLogName = "lumenook-desktop-host";
inline constexpr std::string_view kFrontendLogName = "lumenook-desktop-frontend";

// LOCALAPPDATA / "Lumenook Desktop" / "logs"; none when LOCALAPPDATA is unset.
std::optional<std::filesystem::path> host_log_dir();

// The release channel word from LUMENOOK_DESKTOP_CHANNEL, read each time.
std::string release_channel();
// The same rule over a given value (none: the variable is unset).
std::string release_channel_of(std::optional<std::string_view> value);

// "<log name>-<channel>.log".
std::string log_file_name(std::string_view log_name);

}  // namespace lumenook_desktop_lib::logging

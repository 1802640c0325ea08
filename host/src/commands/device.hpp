#pragma once
// The device this host installation is at the back end: its identity from "auth.dat", the fixed facts
// the host reports about itself, and its registration.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::commands::device {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::device";
inline constexpr std::string_view kAppVersion = "0.27.39";
inline constexpr std::string_view kSchemaVersion = "1";
inline constexpr std::string_view kSidecarProtocolVersion = "1";
inline constexpr std::string_view kUnregisteredDeviceId = "unregistered";

std::vector<std::string> supported_platforms();
// The operating system and its version: "windows", "unknown".
std::pair<std::string, std::string> os_info();
// `COMPUTERNAME` trimmed of white space; none when unset, not UTF-8 or empty.
std::optional<std::string> computer_name();

// {deviceId, appVersion, schemaVersion, sidecarProtocolVersion, supportedPlatforms, os, osVersion,
//  computerName, isRegistered}.
Json device_info(std::string device_id, bool is_registered);

AppResult<Json> get_device_info(AppHandle& app);
AppResult<Json> register_device(AppHandle& app);

// Registers `get_device_info` and `register_device`.
void register_device_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::device

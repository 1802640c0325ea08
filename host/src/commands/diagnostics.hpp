#pragma once
// The front end's reports on itself: its log lines forwarded into the front-end log file, the
// announcement that a window's page has mounted, and a screenshot for support reports. A watchdog
// armed when a window is built warns when its page never announces its mount.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "logging/logging.hpp"
#include "platform/screen_capture.hpp"

namespace lumenook_desktop_lib::commands::diagnostics {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::diagnostics";
inline constexpr int kMountTimeoutSecs = 15;

// Registers `log_frontend`, `webview_mounted` and `capture_app_screenshot`.
void register_diagnostics_commands(CommandTable& table);

// "error", "warn", "debug" as they are; every other word INFO.
logging::Level frontend_level(std::string_view level);

void log_frontend(std::string_view level, const std::optional<std::string>& scope, std::string_view message);
void webview_mounted(const std::string& label);
bool webview_has_mounted(const std::string& label);

// Forgets an earlier mount report of `label` and starts the watchdog for it and "index.html".
void spawn_webview_mount_watchdog(AppHandle& app, std::string label);
// Sleeps 15 s on the runtime's clock, then warns once unless `label` has reported its mount.
void webview_mount_watchdog(lumenook::common::Clock& clock, const std::string& label, const std::string& page,
                            std::stop_token stop);

// The first monitor of the system's order, as PNG in standard Base64; failures are plain texts.
tl::expected<std::string, std::string> capture_app_screenshot(platform::ScreenCapture& capture);
tl::expected<std::string, std::string> encode_png(const platform::RgbaImage& image);

}  // namespace lumenook_desktop_lib::commands::diagnostics

#pragma once
// The front end's reports on itself: its log lines forwarded into the front-end log file, the
// announcement that a window's page has mounted, and a screenshot of the app's own windows for support
// reports. A watchdog armed when a window is built warns when its page never announces its mount.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "logging/logging.hpp"
#include "platform/screen_capture.hpp"

namespace lumenook_desktop_lib::commands::diagnostics {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::diagnostics";
inline constexpr int kMountTimeoutSecs = 15;
// The most of a forwarded message (and of its scope) that reaches the log, in bytes; the rest is cut
// off at a character boundary and a marker says how long the text was. A page in a loop or with a
// runaway payload then costs one bounded line, not a log file the size of its memory.
inline constexpr std::size_t kMaxFrontendMessageBytes = 16 * 1024;
inline constexpr std::size_t kMaxFrontendScopeBytes = 256;

// Registers `log_frontend`, `webview_mounted` and `capture_app_screenshot`.
void register_diagnostics_commands(CommandTable& table);

// "error", "warn", "debug" as they are; every other word INFO.
logging::Level frontend_level(std::string_view level);

// Cuts `text` to at most `limit` bytes at a UTF-8 character boundary, adding " … [cut: {} bytes in
// all]" when anything was left out; shorter text is returned as it is.
std::string cap_frontend_text(std::string_view text, std::size_t limit);
void log_frontend(std::string_view level, const std::optional<std::string>& scope, std::string_view message);
void webview_mounted(const std::string& label);
bool webview_has_mounted(const std::string& label);

// Forgets an earlier mount report of `label` and starts the watchdog for it and "index.html". `then`
// runs once the 15 s are over, whether or not the page mounted (not when the host shuts down first).
void spawn_webview_mount_watchdog(AppHandle& app, std::string label, std::function<void()> then = {});
// Sleeps 15 s on the runtime's clock, then warns once unless `label` has reported its mount.
void webview_mount_watchdog(lumenook::common::Clock& clock, const std::string& label, const std::string& page,
                            std::stop_token stop);

// The answer when none of the app's windows shows on a monitor.
inline constexpr std::string_view kNoWindowText = "No app window visible for screenshot";

// The app's own visible windows as one PNG in standard Base64 (compose_own_windows); failures are
// plain texts, "No monitor available for screenshot" when the system lists no monitor.
tl::expected<std::string, std::string> capture_app_screenshot(platform::ScreenCapture& capture);
// The windows laid over each other in their order, each at its place, on one canvas that spans them
// as far as the monitors reach; transparent where none of them is, so that nothing of the desktop or
// of another program is in the picture. kNoWindowText when no window lies on a monitor.
tl::expected<platform::RgbaImage, std::string> compose_own_windows(
    const std::vector<platform::Monitor>& monitors, const std::vector<platform::WindowImage>& windows);
tl::expected<std::string, std::string> encode_png(const platform::RgbaImage& image);

}  // namespace lumenook_desktop_lib::commands::diagnostics

#pragma once
// The desktop framework on Qt 6: real windows, each a web view on the application origin served from
// the embedded front end, the page-to-host bridge over QWebChannel, the tray, notifications, monitors
// and the single-instance hand-off.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "manifest/manifest.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform::qt {

// The application origin's scheme and host: pages are served as "lumenook://app/<path>".
inline constexpr const char* app_scheme = "lumenook";
inline constexpr const char* app_host = "app";

// True when the program should run on Qt: LUMENOOK_DESKTOP_BACKEND is "qt", or it is not "headless"
// and Qt can open windows here (a platform named by QT_QPA_PLATFORM, such as "offscreen", or an X11 or
// Wayland display).
bool display_available();

// Run as root, switches the web engine's sandbox off (Chromium cannot sandbox root's pages and ends
// the process instead); the Qt shell logs that it runs so. Call before any thread starts: it sets an
// environment variable.
void prepare_web_engine_for_root();

std::unique_ptr<Desktop> make_qt_desktop(manifest::ApplicationContext context);

// What the window of `label` shows now, as PNG bytes (from any thread while the loop runs).
DesktopResult<std::vector<std::uint8_t>> grab_window_png(Desktop& desktop, std::string_view label);

}  // namespace lumenook_desktop_lib::platform::qt

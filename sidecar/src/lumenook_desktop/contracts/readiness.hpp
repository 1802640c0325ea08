#pragma once
// What the Drake layer answers about Drake itself and the server puts on the wire: whether a run can
// start now (the readiness check) and where Drake's main window is on screen. Plain records; the
// server's models write them as JSON.
#include <string>

namespace lumenook_desktop::contracts {

struct PreflightResponse {
    bool ready = false;
    bool drake_open = false;
    bool return_open = false;
    std::string message;
    bool setup_available = false;
    bool process_running = false;
};

struct WindowRect {
    long long x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

struct DrakeWindowState {
    long long hwnd = 0;
    WindowRect rect;
    std::string source = "main_window";
    bool minimized = false;
    bool operator==(const DrakeWindowState&) const = default;
};

}  // namespace lumenook_desktop::contracts

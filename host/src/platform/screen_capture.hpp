#pragma once
// Screen capture for support reports: the display monitors in the system's order, and the host's own
// visible top-level windows, each as it draws itself. The screen's pixels are never read: what another
// program shows (a return open in Drake, a bank's page) must not reach a support ticket, not where it
// sits beside one of our windows and not where it covers one. Failures are the capture layer's own texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top-down
};

// One of the host's windows in its own rendering, and where its top-left corner sits on the desktop
// (physical pixels, the monitors' coordinates).
struct WindowImage {
    PhysicalPosition position;
    RgbaImage image;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Every monitor with its current position and size, in the system's enumeration order.
    virtual tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() = 0;
    // The host's own visible, not minimised top-level windows, the lowest first and the one in front
    // last, each as the window renders itself (not what the screen shows where it is). A window whose
    // own pixels cannot be had is left out. Empty when none is visible.
    virtual tl::expected<std::vector<WindowImage>, std::string> capture_own_windows() = 0;
};

class SystemTray;

// The system's own screen: the monitors as `tray` walks them (the system tray's view of them, in the
// system's order), and this process's windows as they paint themselves. Windows only; null elsewhere,
// where the desktop's capture is its own.
std::shared_ptr<ScreenCapture> make_system_screen_capture(std::shared_ptr<SystemTray> tray);

}  // namespace lumenook_desktop_lib::platform

#pragma once
// Screen capture: enumerate the display monitors in the system's order and copy an area of the desktop
// as 8-bit RGBA pixels. Failures are the capture layer's own texts.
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

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Every monitor with its current position and size, in the system's enumeration order.
    virtual tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() = 0;
    // The pixels of that area of the desktop.
    virtual tl::expected<RgbaImage, std::string> capture(const PhysicalRect& area) = 0;
};

class SystemTray;

// The system's own screen: the monitors as `tray` walks them (the system tray's view of them, in the
// system's order), and their pixels copied from the desktop as the user sees it. Windows only; null
// elsewhere, where the desktop's capture is its own.
std::shared_ptr<ScreenCapture> make_system_screen_capture(std::shared_ptr<SystemTray> tray);

}  // namespace lumenook_desktop_lib::platform

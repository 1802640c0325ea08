#pragma once
// Screen capture: enumerate the display monitors in the system's order and copy an area of the desktop
// as 8-bit RGBA pixels. Failures are the capture layer's own texts.
#include <cstdint>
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

}  // namespace lumenook_desktop_lib::platform

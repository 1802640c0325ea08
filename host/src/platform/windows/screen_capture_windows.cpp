// The screen on Windows: the monitors as the system tray walks them, and an area of the desktop copied
// from the screen's device context into a 32-bit top-down bitmap (layered windows included, as the
// user sees them), then read as RGBA.
#include "platform/screen_capture.hpp"

#include <windows.h>

#include "platform/system_tray.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

tl::unexpected<std::string> failed(std::string_view call) { return tl::unexpected(windows::last_call_failed(call)); }

class WindowsScreenCapture final : public ScreenCapture {
public:
    explicit WindowsScreenCapture(std::shared_ptr<SystemTray> tray) : tray_(std::move(tray)) {}

    tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() override {
        auto monitors = tray_->monitors();
        if (!monitors) return tl::unexpected(monitors.error().message);
        return std::move(*monitors);
    }

    tl::expected<RgbaImage, std::string> capture(const PhysicalRect& area) override {
        const auto width = static_cast<int>(area.size.width);
        const auto height = static_cast<int>(area.size.height);
        if (width <= 0 || height <= 0) return tl::unexpected(std::string("empty capture area"));
        HDC screen = GetDC(nullptr);
        if (!screen) return failed("GetDC");
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        tl::expected<RgbaImage, std::string> out = tl::unexpected(std::string());
        if (!memory) {
            out = failed("CreateCompatibleDC");
        } else if (!bitmap || !bits) {
            out = failed("CreateDIBSection");
        } else {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, area.position.x, area.position.y,
                                       SRCCOPY | CAPTUREBLT);
            if (!copied) out = failed("BitBlt");
            SelectObject(memory, previous);
            if (copied) {
                GdiFlush();
                out = rgba_of(static_cast<const std::uint8_t*>(bits), width, height);
            }
        }
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return out;
    }

private:
    // Blue, green, red and an unused byte per pixel, rows top-down: as RGBA, opaque.
    static RgbaImage rgba_of(const std::uint8_t* bgrx, int width, int height) {
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(width);
        image.height = static_cast<std::uint32_t>(height);
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        image.pixels.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            image.pixels[i * 4] = bgrx[i * 4 + 2];
            image.pixels[i * 4 + 1] = bgrx[i * 4 + 1];
            image.pixels[i * 4 + 2] = bgrx[i * 4];
            image.pixels[i * 4 + 3] = 0xFF;
        }
        return image;
    }

    std::shared_ptr<SystemTray> tray_;
};

}  // namespace

std::shared_ptr<ScreenCapture> make_system_screen_capture(std::shared_ptr<SystemTray> tray) {
    if (!tray) return nullptr;
    return std::make_shared<WindowsScreenCapture>(std::move(tray));
}

}  // namespace lumenook_desktop_lib::platform

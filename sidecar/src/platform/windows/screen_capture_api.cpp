#include "platform/windows/screen_capture_api.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>

#include "platform/windows/windows_error.hpp"

namespace platform::windows {

namespace {

using screen_capture::Image;

class ScreenCaptureApi final : public screen_capture::Api {
public:
    std::optional<int> SetThreadDpiAwarenessContext(int context) override {
        // Looked up at run time: systems before Windows 10 1607 have no per-thread DPI context.
        using Fn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
        const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
        if (!fn) return std::nullopt;
        const auto previous = fn(reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<std::intptr_t>(context)));
        if (!previous) return std::nullopt;
        return context_number(previous);
    }

    std::optional<screen_capture::Rect> MonitorRectFromWindow(screen_capture::HWND hwnd, unsigned flags) override {
        const auto window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(hwnd));
        if (!::IsWindow(window)) return std::nullopt;
        HMONITOR monitor = ::MonitorFromWindow(window, flags);
        if (!monitor) return std::nullopt;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return screen_capture::Rect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    }

    tl::expected<Image, std::string> GrabScreenRect(const screen_capture::Rect& area) override {
        const int width = area.width();
        const int height = area.height();
        if (width <= 0 || height <= 0) return tl::unexpected(std::string("the area to capture is empty"));
        HDC screen = ::GetDC(nullptr);
        if (!screen) return failure("GetDC");
        HDC memory = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = memory ? ::CreateCompatibleBitmap(screen, width, height) : nullptr;
        tl::expected<Image, std::string> out = tl::unexpected(std::string());
        if (!memory || !bitmap) {
            out = failure(memory ? "CreateCompatibleBitmap" : "CreateCompatibleDC");
        } else {
            HGDIOBJ previous = ::SelectObject(memory, bitmap);
            // CAPTUREBLT takes layered windows along, as the user sees them.
            if (!::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT)) {
                out = failure("BitBlt");
                ::SelectObject(memory, previous);
            } else {
                ::SelectObject(memory, previous);
                out = read_rgb(memory, bitmap, width, height);
            }
        }
        if (bitmap) ::DeleteObject(bitmap);
        if (memory) ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
        return out;
    }

private:
    static tl::unexpected<std::string> failure(const char* call) {
        return tl::unexpected(WindowsError{call, static_cast<std::uint32_t>(::GetLastError())}.message());
    }

    // The well-known contexts are small negative pseudo-handles; another answer keeps its value.
    static int context_number(DPI_AWARENESS_CONTEXT context) {
        return static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    }

    // The bitmap's pixels as top-down RGB without padding (GetDIBits answers bottom-up BGR rows padded
    // to four bytes, or top-down with a negative height).
    static tl::expected<Image, std::string> read_rgb(HDC dc, HBITMAP bitmap, int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        const auto row_bytes = static_cast<std::size_t>(win32::dib_row_bytes(width));
        std::vector<std::uint8_t> bgr(row_bytes * static_cast<std::size_t>(height));
        if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bgr.data(), &info, DIB_RGB_COLORS) != height)
            return failure("GetDIBits");
        Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
        for (int y = 0; y < height; ++y) {
            const auto* src = bgr.data() + static_cast<std::size_t>(y) * row_bytes;
            auto* dst = image.rgb.data() + static_cast<std::size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                dst[x * 3] = src[x * 3 + 2];
                dst[x * 3 + 1] = src[x * 3 + 1];
                dst[x * 3 + 2] = src[x * 3];
            }
        }
        return image;
    }
};

}  // namespace

std::unique_ptr<screen_capture::Api> make_screen_capture_api() { return std::make_unique<ScreenCaptureApi>(); }

}  // namespace platform::windows

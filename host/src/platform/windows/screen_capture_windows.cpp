// The screen on Windows: the monitors as the system tray walks them, and this process's own visible
// top-level windows, each painted by the window itself (PrintWindow: the window's thread renders it
// into our bitmap on WM_PRINT) into a 32-bit top-down bitmap, then read as RGBA. Nothing is copied
// from the screen's device context, so no other program's pixels can reach the picture, whether its
// window covers one of ours or not.
#include "platform/screen_capture.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/system_tray.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

// How long a window's thread may take to answer before the window is left out of the picture: one
// that does not answer would keep PrintWindow, and the command with it, waiting.
constexpr UINT kAnswerTimeoutMs = 500;
// More steps than a desktop has windows: ends a walk of the stacking order that windows created and
// destroyed meanwhile could otherwise keep going.
constexpr int kMaxStackingSteps = 100000;

struct OwnWindows {
    DWORD process = 0;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_own_window(HWND hwnd, LPARAM param) {
    auto& walk = *reinterpret_cast<OwnWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == walk.process && IsWindowVisible(hwnd) && !IsIconic(hwnd)) walk.found.push_back(hwnd);
    return TRUE;
}

// How many windows lie above `hwnd` in the stacking order.
int windows_above(HWND hwnd) {
    int count = 0;
    for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above && count < kMaxStackingSteps;
         above = GetWindow(above, GW_HWNDPREV))
        ++count;
    return count;
}

// Blue, green, red and an unused byte per pixel, rows top-down: as RGBA, opaque.
RgbaImage rgba_of(const std::uint8_t* bgrx, int width, int height) {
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

// The window as it paints itself, whole (frame included); nothing when its thread does not answer in
// time or the window cannot print itself.
std::optional<WindowImage> printed(HWND hwnd) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return std::nullopt;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return std::nullopt;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs, &answer))
        return std::nullopt;
    // A memory device context of its own, compatible with the screen but never reading it.
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) return std::nullopt;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::optional<WindowImage> out;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const BOOL painted = PrintWindow(hwnd, memory, 0);
        SelectObject(memory, previous);
        if (painted) {
            GdiFlush();
            out = WindowImage{PhysicalPosition{rect.left, rect.top},
                              rgba_of(static_cast<const std::uint8_t*>(bits), width, height)};
        }
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    return out;
}

class WindowsScreenCapture final : public ScreenCapture {
public:
    explicit WindowsScreenCapture(std::shared_ptr<SystemTray> tray) : tray_(std::move(tray)) {}

    tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() override {
        auto monitors = tray_->monitors();
        if (!monitors) return tl::unexpected(monitors.error().message);
        return std::move(*monitors);
    }

    tl::expected<std::vector<WindowImage>, std::string> capture_own_windows() override {
        OwnWindows walk{GetCurrentProcessId(), {}};
        if (!EnumWindows(collect_own_window, reinterpret_cast<LPARAM>(&walk)))
            return tl::unexpected(windows::last_call_failed("EnumWindows"));
        // The lowest first: the one with the most windows above it.
        std::vector<std::pair<int, HWND>> stacked;
        for (HWND hwnd : walk.found) stacked.emplace_back(windows_above(hwnd), hwnd);
        std::stable_sort(stacked.begin(), stacked.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<WindowImage> out;
        for (const auto& [above, hwnd] : stacked)
            if (auto shot = printed(hwnd)) out.push_back(std::move(*shot));
        return out;
    }

private:
    std::shared_ptr<SystemTray> tray_;
};

}  // namespace

std::shared_ptr<ScreenCapture> make_system_screen_capture(std::shared_ptr<SystemTray> tray) {
    if (!tray) return nullptr;
    return std::make_shared<WindowsScreenCapture>(std::move(tray));
}

}  // namespace lumenook_desktop_lib::platform

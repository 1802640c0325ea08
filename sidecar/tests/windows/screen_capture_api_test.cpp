// The screen-capture seam against a window this test paints on the prefix's desktop.
#include "platform/windows/screen_capture_api.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pw = platform::windows;
namespace sc = platform::screen_capture;

constexpr COLORREF kFill = 0x00336699;  // red 0x99, green 0x66, blue 0x33

LRESULT CALLBACK filled_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(kFill);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

struct FilledWindow {
    HWND hwnd = nullptr;
    FilledWindow() {
        WNDCLASSW cls{};
        cls.lpfnWndProc = filled_window_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"LumenookCaptureTestWindow";
        RegisterClassW(&cls);
        hwnd = CreateWindowExW(WS_EX_TOPMOST, cls.lpszClassName, L"Lumenook capture test", WS_POPUP | WS_VISIBLE, 60, 70,
                               80, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(hwnd);
    }
    ~FilledWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    sc::HWND handle() const { return static_cast<sc::HWND>(reinterpret_cast<std::intptr_t>(hwnd)); }
};

// The test prefix runs Wine's display-less driver, which keeps no screen to read pixels from.
bool under_wine_without_display() {
    wchar_t driver[16] = {};
    DWORD bytes = sizeof driver;
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Graphics", RRF_RT_REG_SZ, nullptr, driver, &bytes) ==
               ERROR_SUCCESS &&
           std::wstring(driver) == L"null";
}

class ScreenCaptureApiTest : public ::testing::Test {
protected:
    std::unique_ptr<sc::Api> api = pw::make_screen_capture_api();
};

TEST_F(ScreenCaptureApiTest, TheThreadsDpiContextIsSetAndTheOldOneAnswered) {
    const auto previous = api->SetThreadDpiAwarenessContext(sc::PER_MONITOR_AWARE_V2);
    if (!previous) GTEST_SKIP() << "no per-thread DPI context on this system";
    EXPECT_EQ(api->SetThreadDpiAwarenessContext(*previous), sc::PER_MONITOR_AWARE_V2);
}

TEST_F(ScreenCaptureApiTest, AWindowsMonitorHoldsItAndAGoneWindowHasNone) {
    sc::HWND gone = 0;
    {
        FilledWindow window;
        const auto monitor = api->MonitorRectFromWindow(window.handle(), MONITOR_DEFAULTTONEAREST);
        ASSERT_TRUE(monitor);
        EXPECT_LE(monitor->left, 60);
        EXPECT_LE(monitor->top, 70);
        EXPECT_GE(monitor->right, 140);
        EXPECT_GE(monitor->bottom, 110);
        gone = window.handle();
    }
    EXPECT_FALSE(api->MonitorRectFromWindow(gone, MONITOR_DEFAULTTONEAREST));
}

TEST_F(ScreenCaptureApiTest, ARectangleOfTheScreenComesBackAsTopDownRgb) {
    if (under_wine_without_display()) GTEST_SKIP() << "Wine's null display driver has no screen pixels";
    FilledWindow window;
    const auto image = api->GrabScreenRect(sc::Rect{60, 70, 140, 110});
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 80);
    ASSERT_EQ(image->height, 40);
    ASSERT_EQ(image->rgb.size(), 80u * 40u * 3u);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{79, 39}, std::pair{40, 20}}) {
        const auto* px = image->rgb.data() + (static_cast<std::size_t>(y) * 80 + x) * 3;
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{0x99, 0x66, 0x33})) << x << "," << y;
    }
}

TEST_F(ScreenCaptureApiTest, AnEmptyRectangleIsRefusedWithAReason) {
    const auto image = api->GrabScreenRect(sc::Rect{10, 10, 10, 30});
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
}

}  // namespace

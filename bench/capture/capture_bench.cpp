// A 2560 x 1440 monitor: the frame path (find the window, grab the monitor, scale to 1280 wide, JPEG at
// quality 55 with optimised tables) beside libjpeg-turbo encoding the same full-size pixels at the same
// quality, with nothing else around it. Run both and compare their times for the ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/server/capture_screen.hpp"

namespace {

namespace capture = lumenook_desktop::server::capture;
namespace w = platform::win32;

constexpr w::Rect MONITOR{0, 0, 2560, 1440};

// A desktop-like picture: flat panels, text-like stripes and a gradient, so the encoder has real work.
capture::Image screen_pixels() {
    capture::Image image{MONITOR.width(), MONITOR.height(), {}};
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            const bool panel = (x / 320 + y / 180) % 2 == 0;
            const bool text = (y % 18) < 10 && ((x * 7 + y * 3) % 11) < 5;
            p[0] = text ? 20 : panel ? 236 : static_cast<std::uint8_t>(x * 255 / image.width);
            p[1] = text ? 20 : panel ? 240 : static_cast<std::uint8_t>(y * 255 / image.height);
            p[2] = text ? 30 : panel ? 245 : 160;
        }
    }
    return image;
}

class BenchScreen final : public platform::screen_capture::Api {
public:
    std::optional<int> SetThreadDpiAwarenessContext(int) override { return std::nullopt; }
    std::optional<w::Rect> MonitorRectFromWindow(w::HWND, unsigned) override { return MONITOR; }
    tl::expected<capture::Image, std::string> GrabScreenRect(const w::Rect&) override { return pixels_; }

private:
    capture::Image pixels_ = screen_pixels();
};

// One Drake window and nothing else on the desktop.
class BenchWindows final : public w::Api {
public:
    std::vector<w::HWND> EnumWindows() override { return {1}; }
    std::vector<w::HWND> EnumChildWindows(w::HWND) override { return {}; }
    w::HWND FindWindowW(const std::optional<std::string>&, const std::optional<std::string>&) override { return 1; }
    bool IsWindow(w::HWND h) override { return h == 1; }
    bool IsWindowVisible(w::HWND) override { return true; }
    bool IsWindowEnabled(w::HWND) override { return true; }
    bool IsIconic(w::HWND) override { return false; }
    std::string GetWindowTextW(w::HWND) override { return "Drake 2025"; }
    std::string GetClassNameW(w::HWND) override { return "WindowsForms10.Window"; }
    w::HWND GetOwner(w::HWND) override { return 0; }
    w::HWND GetParent(w::HWND) override { return 0; }
    std::uint32_t GetWindowThreadProcessId(w::HWND) override { return 40; }
    std::optional<w::Rect> GetWindowRect(w::HWND) override { return w::Rect{0, 0, 1600, 900}; }
    std::optional<w::Rect> GetClientRect(w::HWND) override { return w::Rect{0, 0, 1600, 900}; }
    std::optional<std::pair<int, int>> ClientToScreen(w::HWND, int x, int y) override { return std::pair{x, y}; }
    std::optional<w::WindowPlacement> GetWindowPlacement(w::HWND) override { return w::WindowPlacement{}; }
    std::optional<w::ScrollInfo> GetScrollInfo(w::HWND, int) override { return std::nullopt; }
    w::HWND WindowFromPoint(int, int) override { return 0; }
    std::optional<std::pair<int, int>> ScreenToClient(w::HWND, int x, int y) override { return std::pair{x, y}; }
    bool PostMessageW(w::HWND, w::UINT, w::WPARAM, w::LPARAM) override { return true; }
    w::LRESULT SendMessageW(w::HWND, w::UINT, w::WPARAM, w::LPARAM) override { return 0; }
    std::optional<std::string> SendMessageGetText(w::HWND, std::size_t) override { return std::nullopt; }
    bool SendMessageSetText(w::HWND, const std::string&) override { return false; }
    std::unique_ptr<w::Bitmap> PrintWindow(w::HWND, w::UINT) override { return nullptr; }
    w::HWND GetForegroundWindow() override { return 1; }
    bool SetForegroundWindow(w::HWND) override { return true; }
    bool ShowWindow(w::HWND, int) override { return true; }
    bool BringWindowToTop(w::HWND) override { return true; }
    std::uint32_t GetWindowThreadId(w::HWND) override { return 41; }
    std::uint32_t GetCurrentThreadId() override { return 1; }
    bool AttachThreadInput(std::uint32_t, std::uint32_t, bool) override { return true; }
    void keybd_event(int, w::UINT) override {}
    std::uint32_t SendInput(const std::vector<w::Input>&) override { return 0; }
    bool SetCursorPos(int, int) override { return true; }
    std::optional<std::string> GetClipboardText() override { return std::nullopt; }
    bool SetClipboardText(const std::string&) override { return true; }
    std::vector<w::UINT> EnumClipboardFormats() override { return {}; }
    std::optional<std::vector<std::uint8_t>> GetClipboardData(w::UINT) override { return std::nullopt; }
    bool EmptyClipboard() override { return true; }
    bool SetClipboardData(w::UINT, const std::vector<std::uint8_t>&) override { return true; }
};

void BM_FrameCaptureResizeJpeg(benchmark::State& state) {
    const capture::ScreenSeams seams{std::make_shared<BenchWindows>(), std::make_shared<BenchScreen>()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto grab = capture::grab_screen(seams, 40u, "Drake 2025.*");
        bytes = grab.jpeg.size();
        benchmark::DoNotOptimize(grab.jpeg.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FrameCaptureResizeJpeg)->Unit(benchmark::kMillisecond);

void BM_PlainJpegFullSize(benchmark::State& state) {
    const capture::Image pixels = screen_pixels();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string jpeg = capture::jpeg_bytes(pixels, capture::JPEG_QUALITY);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainJpegFullSize)->Unit(benchmark::kMillisecond);

// The two halves of the frame path on their own, to see where its time goes.
void BM_ResizeOnly(benchmark::State& state) {
    const capture::Image pixels = screen_pixels();
    for (auto _ : state) {
        const capture::Image small = capture::fit_width(pixels);
        benchmark::DoNotOptimize(small.rgb.data());
    }
}
BENCHMARK(BM_ResizeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

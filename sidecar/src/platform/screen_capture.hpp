#pragma once
// The screen-capture seam: which monitor shows a window, and the pixels of a rectangle of the virtual
// screen (all monitors together). Coordinates are physical screen pixels while the calling thread runs
// in the per-monitor-aware DPI context; the run screenshots switch to it around every call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/win32.hpp"

namespace platform::screen_capture {

using win32::HWND;
using win32::Rect;

inline constexpr unsigned MONITOR_DEFAULTTONEAREST = 2;
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2.
inline constexpr int PER_MONITOR_AWARE_V2 = -4;

// 8-bit RGB, rows top to bottom, no padding: width * height * 3 bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

class Api {
public:
    virtual ~Api() = default;

    // SetThreadDpiAwarenessContext: the previous context, or nothing when the system has no such setting
    // (the thread's awareness is then left as it is).
    virtual std::optional<int> SetThreadDpiAwarenessContext(int context) = 0;
    // MonitorFromWindow(hwnd, flags) and GetMonitorInfo: the monitor's rectangle, nothing when the
    // window lies on no monitor (or is gone).
    virtual std::optional<Rect> MonitorRectFromWindow(HWND hwnd, unsigned flags) = 0;
    // The pixels of `area` of the virtual screen (BitBlt from the screen DC); the reason as text when
    // Windows refuses the grab (locked workstation, secure desktop).
    virtual tl::expected<Image, std::string> GrabScreenRect(const Rect& area) = 0;
};

}  // namespace platform::screen_capture

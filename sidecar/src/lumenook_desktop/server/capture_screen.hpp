#pragma once
// Finding the monitor that shows Drake, grabbing it and encoding the frame. Only Win32 calls are used,
// never UI Automation: a grab must work while another thread waits on a UI Automation call that a
// Drake modal holds up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::server::capture {

inline constexpr int MIN_TARGET_WIDTH_PX = 200;
inline constexpr int MIN_TARGET_HEIGHT_PX = 100;
inline constexpr int MAX_WIDTH = 1280;
inline constexpr int JPEG_QUALITY = 55;
inline constexpr const char* CONTENT_TYPE = "image/jpeg";

using Image = platform::screen_capture::Image;

// Where a frame comes from: the Win32 windows and the screen.
struct ScreenSeams {
    std::shared_ptr<platform::win32::Api> win32;
    std::shared_ptr<platform::screen_capture::Api> screen;
};

struct CaptureTarget {
    platform::win32::HWND hwnd = 0;
    std::string title;  // for logs
    platform::win32::Rect monitor;
};

// The topmost visible, not minimised window of the process (found by the first top-level window whose
// title matches `title_pattern` at its start when no process id is given) that is at least 200 x 100
// pixels and lies on a monitor.
std::optional<CaptureTarget> find_target(const ScreenSeams& seams, std::optional<std::uint32_t> process_id,
                                         const std::string& title_pattern);

// The monitor's pixels; the reason when Windows refuses the grab.
tl::expected<Image, std::string> grab_monitor(const ScreenSeams& seams, const platform::win32::Rect& monitor);

// At most MAX_WIDTH wide (bilinear, height rounded half to even; never enlarged).
Image fit_width(const Image& image, int max_width = MAX_WIDTH);
// Baseline JPEG with optimised entropy tables; empty when the encoder refuses the image.
std::string jpeg_bytes(const Image& image, int quality = JPEG_QUALITY);
// fit_width, then jpeg_bytes at JPEG_QUALITY.
std::string encode_jpeg(const Image& image);

// One grab for a frame: the JPEG, or the reason there is none ("window_not_visible",
// "capture_failed"), and what finding plus grabbing and the encoding cost in whole milliseconds.
struct Grab {
    std::string jpeg;
    std::optional<std::string> skip_reason;
    std::int64_t grab_ms = 0;
    std::int64_t encode_ms = 0;
};
Grab grab_screen(const ScreenSeams& seams, std::optional<std::uint32_t> process_id, const std::string& title_pattern);

}  // namespace lumenook_desktop::server::capture

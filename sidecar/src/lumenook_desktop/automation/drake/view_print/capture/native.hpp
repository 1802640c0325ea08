#pragma once
// The Win32 side of the capture. Drake is a 32-bit program and the sidecar a 64-bit one, so nothing
// here reads the items of a Drake control across the two (that has brought Drake down): only window
// handles, rectangles, scroll bars, posted messages and window painting.
// Every failure the capture cannot go on from raises `CaptureError`, which the capture's flow turns
// into its result; nothing leaves the package as an exception.
// Threading: the worker thread of the current Drake operation.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::native {

inline constexpr const char* VIEWPORT_CLASS = "VIEWPORT";
inline constexpr const char* POPUP_MENU_CLASS = "#32768";

struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The element's window handle, 0 when it has none or cannot be read.
platform::win32::HWND hwnd_of(const Element& element);
// The first direct child window of `parent` with the class, 0 when none.
platform::win32::HWND child_of_class(platform::win32::Api& win32, platform::win32::HWND parent, const char* class_name);
// Visible pop-up menus (class "#32768"), topmost first.
std::vector<platform::win32::HWND> visible_menus(platform::win32::Api& win32);

// A scroll bar as GetScrollInfo answers it; a window without the bar answers an empty range at 0.
platform::win32::ScrollInfo scroll_info(platform::win32::Api& win32, platform::win32::HWND hwnd, int bar);
// WM_HSCROLL or WM_VSCROLL with the request, sent.
void send_scroll(platform::win32::Api& win32, platform::win32::HWND hwnd, int bar, int request);

// The client area inside the window's own bitmap: offsets from the window's top-left corner and
// size, so that the scroll bars the bitmap includes stay out.
struct ClientBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
ClientBox client_box(platform::win32::Api& win32, platform::win32::HWND hwnd);

// The window painted whole (PrintWindow with PW_RENDERFULLCONTENT) and read as a 24-bit DIB: blue,
// green, red per pixel, rows bottom-up, each padded to four bytes.
struct Dib {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits{};
};
Dib paint_window(platform::win32::Api& win32, platform::win32::HWND hwnd);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::native

#pragma once
// Win32 helpers that work on native window handles rather than UI Automation elements: posting ESC,
// waiting for a window to go, proving a handle dead, ordering owned windows before their owners,
// reading an element's handle, focusing, and reading a window's minimized state and rectangle.
//
// The Drake layer is focus-free: keys are posted, never sent, and never paired with bringing a window
// to the front. `focus_window` is the one exception and runs only when a run has ended (the session's
// `restore_focus`). Handles are 64-bit at full width: one cut to 32 bits names another window, or none.
// Without the Win32 seam every helper answers its neutral value and nothing is posted.
// Threading: free functions on the calling thread; posting is safe from any thread because nothing
// waits for Drake's message loop. None raises.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::connection {

using platform::win32::HWND;

// Posts WM_KEYDOWN then WM_KEYUP with VK_ESCAPE; true whatever the posts answered, false for a 0
// handle or without Win32.
bool post_escape(const DrakeDesktop& desktop, HWND handle);
// Asks IsWindow every POLL_CLOSED_SECONDS until the window is gone or `budget_seconds` have passed;
// whether it is gone by one last IsWindow. True for a 0 handle or without Win32.
bool wait_for_window_closed(const DrakeDesktop& desktop, HWND handle, double budget_seconds);
// True only when IsWindow positively answers that the handle names no window; false for 0 and without
// Win32. A destroyed window's handle still takes a PostMessageW that does nothing, so code that posts a
// key and waits for the screen to react asks this first.
bool window_is_gone(const DrakeDesktop& desktop, HWND handle);
// Owned windows before the windows that own them (depth along GW_OWNER within the given handles),
// the given order kept among equals; unchanged without Win32.
std::vector<HWND> sort_innermost_first(const DrakeDesktop& desktop, std::vector<HWND> handles);
// The element's native window handle, 0 when it has none or cannot be read.
HWND get_hwnd(const MaybeElement& element);
// Restores a minimized window and asks for the foreground, then asks UI Automation to focus the element;
// true when either was accepted.
bool focus_window(const DrakeDesktop& desktop, const Element& element);
// IsIconic; false for 0, without Win32 or on failure.
bool is_window_minimized(const DrakeDesktop& desktop, HWND handle);
// The window's rectangle in screen coordinates, or nothing for 0, without Win32 or on failure.
std::optional<platform::win32::Rect> get_window_rect(const DrakeDesktop& desktop, HWND handle);

// The element's visibility; true when it cannot be read.
bool _is_visible(const Element& element);
// The window's title: empty when it has none, "<unknown>" when it cannot be read.
std::string _safe_window_text(const MaybeElement& window);
// The window's title, empty when it has none or cannot be read.
std::string _safe_window_title(const MaybeElement& window);

}  // namespace lumenook_desktop::automation::drake::connection

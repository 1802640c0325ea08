#pragma once
// Gestures that act on one Drake control without taking the preparer's foreground window, moving the
// pointer or typing on the shared desktop. Drake's WPF bindings commit a value on key events and on
// losing focus, not on pattern calls, so the main gesture moves WPF's own focus to the control through
// the LegacyIAccessible bridge (focus inside Drake only, no activation) and posts keys to the native
// window hosting it, which WPF hands to the element it focuses. Typing works the same way: keys and
// characters are posted to Drake's host window, never sent as real input, so taxpayer data cannot land
// in whatever program holds the keyboard.
//
// Every gesture answers whether it was delivered and never raises; a failure is a DEBUG line. The
// posted gestures answer false only when no host window was found: the effect of a posted message is
// asynchronous, and a caller that needs it waits for it.
//
// Threading: the run's worker thread (and a Drake Documents operation's); the seams are thread-safe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::focus_free {

inline constexpr int SELFLAG_TAKEFOCUS = 1;
inline constexpr int SELFLAG_TAKESELECTION = 2;
inline constexpr platform::win32::UINT WM_KEYDOWN = 256;
inline constexpr platform::win32::UINT WM_KEYUP = 257;
inline constexpr platform::win32::UINT WM_CHAR = 258;
inline constexpr platform::win32::UINT WM_LBUTTONDOWN = 513;
inline constexpr platform::win32::UINT WM_LBUTTONUP = 514;
inline constexpr platform::win32::UINT WM_LBUTTONDBLCLK = 515;
inline constexpr platform::win32::WPARAM MK_LBUTTON = 1;
inline constexpr int VK_BACK = 8;
inline constexpr int VK_TAB = 9;
inline constexpr int VK_RETURN = 13;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_NEXT = 34;
inline constexpr int VK_A = 0x41;
// The control and at most five ancestors are asked for a native window handle.
inline constexpr int HOST_SEARCH_LIMIT = 6;

// Posts one message; the Win32 seam's PostMessageW unless a caller supplies its own.
using PostFunction = std::function<bool(platform::win32::HWND, platform::win32::UINT, platform::win32::WPARAM,
                                        platform::win32::LPARAM)>;

// The native window that hosts the control: its own handle, else the nearest ancestor's; 0 for none.
platform::win32::HWND host_window(const Element& control);

bool take_wpf_focus(const Element& control);
// The same two calls for the field writers, which need Drake's own refusal (a disabled control)
// rather than a flag: ComError passes through, a missing pattern raises std::runtime_error.
void take_wpf_focus_or_raise(const Element& control);
void set_value_or_raise(const Element& control, const std::string& text);
// Focus and selection in one (3): an item becomes the focused selection as a click would make it.
bool select_in_place(const Element& control);
// LegacyIAccessible DoDefaultAction. Judge it by its effect: when the action opens a modal the call
// fails after the action has fired.
bool do_default_action(const Element& control);
bool set_value_in_place(const Element& control, const std::string& text);
bool post_tab(const DrakeDesktop& desktop, const Element& control);
bool post_page_down(const DrakeDesktop& desktop, const Element& control);
// Ctrl+Tab posted to the element's host window (a tabbed page moves to its next tab).
bool post_ctrl_tab(const DrakeDesktop& desktop, const Element& element);
// A left click at client (x, y) of the host window, posted; the pointer does not move.
bool post_click(const DrakeDesktop& desktop, const Element& control, int x, int y, const PostFunction& post = {});
bool commit_by_tab(const DrakeDesktop& desktop, const Element& control);

// Typing into the control WPF focuses inside `host` (0: the control's host window): Ctrl+A and
// Backspace clear it, each character of `text` follows as WM_CHAR, then `final_key` when given.
// Posted only; the caller gives the control focus first (`take_wpf_focus`). A text holding a control
// character other than a line break is not typed at all (false): a Tab would move the focus and send
// the rest into another box, ESC or a backspace would act as keys. Line breaks are the caller's (a
// multi-line box takes them as text; the field writers join them before typing).
bool post_typing(const DrakeDesktop& desktop, const Element& control, std::string_view text,
                 std::optional<int> final_key, platform::win32::HWND host = 0);

// Selects a tab or list item through its SelectionItem pattern, which needs no focus; why it did not,
// nothing when it did.
std::optional<std::string> select_item(const Element& item);

// The mouse gestures that have no pattern (Drake's Item Detail button, a grid row's double click):
// a left click, or a double click, posted to the element's host window at the element's centre in the
// host's client coordinates. The pointer does not move and no window above Drake receives anything.
// False when the host window, its client origin or the element's rectangle could not be read.
bool post_click_at_centre(const DrakeDesktop& desktop, const Element& element);
bool post_double_click_at_centre(const DrakeDesktop& desktop, const Element& element);
// A real click at the element's centre, made only when the click guard proves Drake's window is on
// top there; otherwise the reason it was not clicked.
tl::expected<void, std::string> guarded_click_at_centre(const DrakeDesktop& desktop, const Element& element);

// The last-resort click on a control: posted to the control's own window when it has one, else a
// real click at the centre of its rectangle only when the click guard proves the point is Drake's
// control on top; otherwise the reason it was not clicked. Answers how it clicked ("posted", "guarded").
tl::expected<std::string, std::string> click_control(const DrakeDesktop& desktop, const Element& control);

// The mouse fallback of the list and grid gestures: a left click posted to the control's host window
// at the control's centre (post_click_at_centre), so that it reaches Drake whatever window lies above
// it. Only when the host's client origin cannot be read, a real click at the centre through the click
// guard. Otherwise the reason nothing was clicked. Answers how it clicked ("posted", "guarded").
tl::expected<std::string, std::string> press_at_centre(const DrakeDesktop& desktop, const Element& control);

}  // namespace lumenook_desktop::automation::drake::focus_free

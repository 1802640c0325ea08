#pragma once
// The preview's zoom, set through the page toolbar's magnifier. The magnifier answers a mouse press
// only (not an automation invoke), so the press is posted to the toolbar, which moves no cursor and
// never waits on Drake; its menus are Win32 pop-up menus read through UI Automation. A menu item's
// invoke does not return while its menu is open, so each runs on a short-lived thread of its own that
// holds what it touches by shared ownership; once the menus have closed the capture waits for those
// threads, bounded, and leaves behind one that still has not returned. A changed page width (the
// horizontal range's maximum) is the sign that a new zoom took effect; one that does not show within
// RENDER_TIMEOUT_S is only logged.
// Raises `native::CaptureError` when the toolbar, a menu or a menu item is missing; the menus are
// cancelled first.
// Threading: the worker thread of the current Drake operation (and the invoke threads above).
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::zoom {

inline constexpr const char* PAGE_TOOLBAR_AID = "1005";
inline constexpr int ZOOM_BUTTON_INDEX = 4;  // the magnifier is the toolbar's fifth child
inline constexpr const char* ZOOM_ITEM_PREFIX = "Zoom Percentage";
inline constexpr const char* CAPTURE_ZOOM = "200%";
inline constexpr double MENU_TIMEOUT_S = 2.0;
inline constexpr double RENDER_TIMEOUT_S = 5.0;
inline constexpr double MENU_POLL_S = 0.02;

void set_zoom(const DrakeDesktop& desktop, const Element& view_print, platform::win32::HWND pane,
              const std::string& level = CAPTURE_ZOOM);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::zoom

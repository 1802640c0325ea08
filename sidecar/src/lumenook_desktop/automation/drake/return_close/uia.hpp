#pragma once
// The two helpers of return close that touch UI Automation and Win32 directly.
// Threading: the operation's worker thread.
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::return_close {

// Invoke, else the posted or guarded click; a click that fails too is logged as a warning.
bool activate(const DrakeDesktop& desktop, const Element& control);
// The Data Entry window: the menu's top-level window by Win32 parents, else the main window's
// handle; 0 when neither can be read.
platform::win32::HWND data_entry_window(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& window);

}  // namespace lumenook_desktop::automation::drake::return_close

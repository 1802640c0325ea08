#pragma once
// The last-resort real click, and the guard in front of it. A real mouse click lands on whatever is on
// top at that point of the shared desktop, so a click is made only when Win32's hit test at the point
// answers the intended window (or a control inside it) and that window belongs to the bound Drake: a
// window the preparer opened over Drake, or last year's Drake, is never clicked. The dismissal of
// Drake's dialogs uses it; the field writers reuse it for their own last-resort clicks.
// Threading: free functions over the thread-safe Win32 seam.
#include <optional>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake {

// Whether a click at (x, y) would land on `window` or a child window of it, in Drake's process when
// `drake_pid` is known.
bool click_lands_on(platform::win32::Api& win32, platform::win32::HWND window, int x, int y,
                    std::optional<ProcessId> drake_pid);
// Moves the pointer to (x, y) and clicks the left button there, only when the guard above holds.
bool guarded_click(platform::win32::Api& win32, platform::win32::HWND window, int x, int y,
                   std::optional<ProcessId> drake_pid);

}  // namespace lumenook_desktop::automation::drake

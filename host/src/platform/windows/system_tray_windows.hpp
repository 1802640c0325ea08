#pragma once
// The system tray on Windows' notification area. A thread of the tray's own keeps a hidden window
// (hidden, not message-only, so that Explorer's "TaskbarCreated" broadcast reaches it) and its message
// loop; every icon request is carried to that thread and waited for on the injected clock. Icons show
// the application's icon with a tooltip; the notification area's callback message becomes the icon's
// events, and a right click (a left one too when the icon asks for it) opens the menu. Notifications
// are balloons from the first icon shown. Monitors come from EnumDisplayMonitors, with the effective
// DPI of each when the system has GetDpiForMonitor.
//
// An icon added while there is no taskbar (Explorer not started yet at sign-in) waits for it and is
// shown when the taskbar announces itself; so are all icons again after Explorer restarts.
//
// Destroying the tray removes its icons, destroys its window and ends its thread; no event is called
// once the destructor has returned.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/system_tray.hpp"

namespace lumenook_desktop_lib::platform::windows {

// Shows `menu` to the user at screen point `at` and answers the command of the entry chosen (0: none).
// Called on the tray's thread with its window as the owner.
using MenuTracker = std::function<UINT(HWND owner, HMENU menu, POINT at)>;

struct WindowsTrayOptions {
    std::shared_ptr<lumenook::common::Clock> clock;  // default: the real clock
    MenuTracker track_menu;                          // default: TrackPopupMenu at the pointer
    // How long a request waits for the tray's thread (which may be waiting on Explorer).
    std::chrono::milliseconds answer_budget{std::chrono::seconds(5)};
};

// Where the notification area sends an icon's callback message.
struct TrayIconAddress {
    HWND window = nullptr;
    UINT uid = 0;
    UINT callback_message = 0;
};

class WindowsSystemTray : public SystemTray {
public:
    // Fails for an id that names no icon.
    virtual DesktopResult<TrayIconAddress> icon_address(std::string_view id) = 0;
};

std::shared_ptr<WindowsSystemTray> make_windows_system_tray(WindowsTrayOptions options = {});

// The longest start of `text` that fits a field of `capacity` UTF-16 units with its terminating NUL,
// never ending between the two halves of a surrogate pair.
std::wstring_view fit_utf16_field(std::wstring_view text, std::size_t capacity);

}  // namespace lumenook_desktop_lib::platform::windows

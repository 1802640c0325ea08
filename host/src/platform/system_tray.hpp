#pragma once
// The system's own tray, notifications and monitors, for a desktop whose windows are not the system's
// (the headless desktop on Windows, where no web view can be built): icons in the notification area
// with a tooltip and a menu, a notification shown from the application's icon, and the monitors with
// their work areas. The desktop keeps the handlers; this seam reports the user's menu choices and clicks
// on an icon through the events the icon was added with.
//
// Backends: Windows' notification area (platform/windows/system_tray_windows.hpp); none elsewhere
// (platform/posix/system_tray.cpp).
//
// Threading: every member may be called from any thread. An icon's events are called on the tray's
// own thread, one at a time, until the icon is removed or the tray destroyed; they must not wait for
// the thread that called the tray.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <common/clock.hpp>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform {

struct SystemTrayIcon {
    std::string id;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;  // else only the right button opens the menu
};

// What the user did with one icon.
struct SystemTrayEvents {
    std::function<void(std::string item_id)> on_menu;  // an entry chosen from the icon's menu
    std::function<void(const TrayIconEvent&)> on_icon;
};

class SystemTray {
public:
    virtual ~SystemTray() = default;
    // Shows a new icon (the application's icon) with its tooltip and menu; fails for an id in use.
    virtual DesktopStatus add_icon(const SystemTrayIcon& icon, SystemTrayEvents events) = 0;
    // Gives the icon of `icon.id` this tooltip and menu.
    virtual DesktopStatus update_icon(const SystemTrayIcon& icon) = 0;
    virtual DesktopStatus remove_icon(std::string_view id) = 0;
    // A desktop notification, shown from one of the icons (so it fails while there is none).
    virtual DesktopStatus notify(std::string_view title, std::string_view body) = 0;
    // The monitors in the system's order.
    virtual DesktopResult<std::vector<Monitor>> monitors() = 0;
};

// Windows' notification area, whose requests wait for its thread on `clock`; null on other systems,
// where the headless desktop keeps its records only.
std::shared_ptr<SystemTray> make_system_tray(std::shared_ptr<lumenook::common::Clock> clock);

}  // namespace lumenook_desktop_lib::platform

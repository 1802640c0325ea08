#include "platform/system_tray.hpp"

namespace lumenook_desktop_lib::platform {

// Windows' tray is made in platform/windows/system_tray_windows.cpp.
#ifndef _WIN32
std::shared_ptr<SystemTray> make_system_tray(std::shared_ptr<lumenook::common::Clock>) { return nullptr; }
#endif

}  // namespace lumenook_desktop_lib::platform

// No system tray off Windows: the headless desktop keeps its icons and notifications as records, and
// the Qt desktop shows its own.
#include "platform/system_tray.hpp"

namespace lumenook_desktop_lib::platform {

std::shared_ptr<SystemTray> make_system_tray(std::shared_ptr<lumenook::common::Clock>) { return nullptr; }

}  // namespace lumenook_desktop_lib::platform

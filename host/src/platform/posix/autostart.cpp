#include "platform/autostart.hpp"

namespace lumenook_desktop_lib::platform {

std::shared_ptr<SystemAutostart> make_system_autostart() { return nullptr; }

}  // namespace lumenook_desktop_lib::platform

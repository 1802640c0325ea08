#include "platform/screen_capture.hpp"

namespace lumenook_desktop_lib::platform {

std::shared_ptr<ScreenCapture> make_system_screen_capture(std::shared_ptr<SystemTray>) { return nullptr; }

}  // namespace lumenook_desktop_lib::platform

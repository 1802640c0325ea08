#pragma once
// The screen-capture seam on user32 and gdi32: monitors and BitBlt from the screen DC. Stateless and
// thread-safe; the DPI context it sets is the calling thread's own.
#include <memory>

#include "platform/screen_capture.hpp"

namespace platform::windows {

std::unique_ptr<screen_capture::Api> make_screen_capture_api();

}  // namespace platform::windows

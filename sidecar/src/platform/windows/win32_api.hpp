#pragma once
// The Win32 seam on user32 and gdi32: real windows of the interactive desktop. Stateless: one object
// may be shared by every thread (user32 itself serialises what needs it). A message sent to another
// window goes through SendMessageTimeout, so that a hung window answers 0 after `send_timeout_ms`
// instead of holding the calling thread for ever.
#include <memory>

#include "platform/win32.hpp"

namespace platform::windows {

inline constexpr unsigned kDefaultSendTimeoutMs = 5000;

std::unique_ptr<win32::Api> make_win32_api(unsigned send_timeout_ms = kDefaultSendTimeoutMs);

}  // namespace platform::windows

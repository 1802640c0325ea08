#pragma once
// What the host's Windows backends share: UTF-8 and the UTF-16 of the W entry points both ways, and a
// failed call as a text that names the call and its error code. Never give it a secret to name.
#include <cstdint>
#include <string>
#include <string_view>

#include <common/wide_text.hpp>

namespace lumenook_desktop_lib::platform::windows {

using lumenook::common::narrow;
using lumenook::common::widen;

// "<call> failed: error <code> (<the system's text for it>)".
std::string call_failed(std::string_view call, std::uint32_t code);
// The same for GetLastError's value right now.
std::string last_call_failed(std::string_view call);

}  // namespace lumenook_desktop_lib::platform::windows

#pragma once
// Windows only: a failed system call as a text that names the call and its error code, with the
// system's own words for the code. Never give it a secret to name.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenook::common {

// "<call> failed: error <code> (<the system's text for it>)".
std::string call_failed(std::string_view call, std::uint32_t code);
// The same for GetLastError's value right now.
std::string last_call_failed(std::string_view call);

}  // namespace lumenook::common

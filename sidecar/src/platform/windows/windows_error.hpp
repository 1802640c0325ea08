#pragma once
// A failed Windows API call as a value: the call's name and the code it answered (GetLastError's
// value or an HRESULT), so that a log line or a route answer can say which call failed and how.
#include <cstdint>
#include <string>

namespace platform::windows {

struct WindowsError {
    std::string call;
    std::uint32_t code = 0;
    // "<call> failed: 0x<code>" (eight hex digits, as HRESULTs are written).
    std::string message() const;
};

}  // namespace platform::windows

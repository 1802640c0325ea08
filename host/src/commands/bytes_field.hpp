#pragma once
// The one way a command reply carries file content: the key "bytes" holding a binary value, which the
// wire text (`platform::json_wire_text`) writes as a JSON array of decimal byte values 0 to 255
// separated by commas without spaces ("[]" when empty), straight from the bytes.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::commands {

inline void serialize_bytes_field(platform::Json& object, std::vector<std::uint8_t> bytes) {
    object["bytes"] = platform::Json::binary(std::move(bytes));
}

}  // namespace lumenook_desktop_lib::commands

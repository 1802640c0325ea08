#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumenook::common {

// Standard Base64 (A-Z, a-z, 0-9, "+", "/"), the last group padded with "=".
std::string base64_encode(std::string_view bytes);
// The bytes of standard Base64 text (padding required, no white space); none when it is not Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lumenook::common

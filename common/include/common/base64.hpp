#pragma once
#include <string>
#include <string_view>

namespace lumenook::common {

// Standard Base64 (A-Z, a-z, 0-9, "+", "/"), the last group padded with "=".
std::string base64_encode(std::string_view bytes);

}  // namespace lumenook::common

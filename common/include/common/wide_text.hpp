#pragma once
// Windows only: UTF-8 and the UTF-16 of the W entry points, both ways. Invalid input converts with
// U+FFFD.
#include <string>
#include <string_view>

namespace lumenook::common {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace lumenook::common

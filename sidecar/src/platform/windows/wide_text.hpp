#pragma once
// UTF-8 and the UTF-16 of the W entry points, both ways. Invalid input converts with U+FFFD.
#include <string>
#include <string_view>

namespace platform::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace platform::windows

#include "platform/windows/win_text.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace lumenook_desktop_lib::platform::windows {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string call_failed(std::string_view call, std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view described(text != nullptr ? text : L"", length);
    while (!described.empty() && (described.back() == L'\r' || described.back() == L'\n' || described.back() == L' '))
        described.remove_suffix(1);
    std::string out = described.empty() ? fmt::format("{} failed: error {}", call, code)
                                        : fmt::format("{} failed: error {} ({})", call, code, narrow(described));
    if (text != nullptr) LocalFree(text);
    return out;
}

std::string last_call_failed(std::string_view call) { return call_failed(call, GetLastError()); }

}  // namespace lumenook_desktop_lib::platform::windows

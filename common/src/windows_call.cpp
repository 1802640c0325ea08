#include "common/windows_call.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "common/wide_text.hpp"

namespace lumenook::common {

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

}  // namespace lumenook::common

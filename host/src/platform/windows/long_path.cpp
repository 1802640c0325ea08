#include "platform/windows/long_path.hpp"

#include <windows.h>

#include <string_view>

namespace lumenook_desktop_lib::platform::windows {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or a share's "\\server\...", either separator: the two absolute forms with an extended one.
// (The path's own is_absolute() is not asked: the toolchain's library does not take "\\server\share"
// for one.)
bool is_share(std::wstring_view text) { return text.size() > 2 && is_separator(text[0]) && is_separator(text[1]); }
bool is_drive_absolute(std::wstring_view text) {
    return text.size() > 2 && text[1] == L':' && is_separator(text[2]) &&
           ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const std::wstring_view view(text);
    if (view.size() > 3 && is_separator(view[0]) && is_separator(view[1]) && (view[2] == L'?' || view[2] == L'.') &&
        is_separator(view[3]))
        return text;
    const bool share = is_share(view);
    if (!share && !is_drive_absolute(view)) return text;
    const DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return text;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return text;
    full.resize(length);
    if (share) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace lumenook_desktop_lib::platform::windows

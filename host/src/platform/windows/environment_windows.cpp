#include "platform/environment.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

// The variable's UTF-16 value; none when it is unset.
std::optional<std::wstring> wide_value(std::string_view name) {
    const std::wstring wide_name = windows::widen(name);
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        // Set but empty also answers 0; only ERROR_ENVVAR_NOT_FOUND means unset.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // A value that grew between the two calls is read as it was asked: empty.
    value.resize(length < needed ? length : 0);
    return value;
}

}  // namespace

std::optional<std::string> environment_text(std::string_view name) {
    auto value = wide_value(name);
    if (!value) return std::nullopt;
    return windows::narrow(*value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
    auto value = wide_value(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

std::optional<std::string> os_version() {
    // RtlGetVersion answers the real version whatever the program's manifest claims to support
    // (GetVersionExW answers the newest version the manifest names).
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!get_version) return std::nullopt;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0) return std::nullopt;
    return fmt::format("{}.{}.{}", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

}  // namespace lumenook_desktop_lib::platform

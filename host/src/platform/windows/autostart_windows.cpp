#include "platform/autostart.hpp"

#include <windows.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

tl::unexpected<DesktopError> failed(std::string_view call, LSTATUS status) {
    return desktop_error(windows::call_failed(call, static_cast<DWORD>(status)));
}

std::wstring current_program() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

class RunKeyAutostart final : public SystemAutostart {
public:
    DesktopStatus set(std::string_view application, bool enabled, const std::vector<std::string>& args) override {
        const std::wstring name = windows::widen(application);
        if (!enabled) {
            const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return failed("RegDeleteKeyValueW", status);
            return {};
        }
        const std::wstring program = current_program();
        if (program.empty()) return desktop_error(windows::last_call_failed("GetModuleFileNameW"));
        const std::wstring command = run_entry_command(program, args);
        const LSTATUS status =
            RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_SZ, command.c_str(),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return failed("RegSetKeyValueW", status);
        return {};
    }

    DesktopResult<bool> enabled(std::string_view application) override {
        const std::wstring name = windows::widen(application);
        // Either string type counts; an expandable one is only looked at, not expanded (the call refuses
        // REG_EXPAND_SZ without RRF_NOEXPAND).
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) return true;
        if (status == ERROR_FILE_NOT_FOUND) return false;
        return failed("RegGetValueW", status);
    }
};

}  // namespace

std::wstring run_entry_command(const std::wstring& program, const std::vector<std::string>& args) {
    // The program's path in quotes alone: a path never holds a quote, and its backslashes stand.
    std::wstring command = L"\"" + program + L"\"";
    for (const auto& argument : args) windows::append_argument(command, windows::widen(argument));
    return command;
}

std::shared_ptr<SystemAutostart> make_system_autostart() { return std::make_shared<RunKeyAutostart>(); }

}  // namespace lumenook_desktop_lib::platform

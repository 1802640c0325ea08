#include "platform/windows/sys_api.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <cwchar>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace {

HANDLE native_handle(sys::HANDLE handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }
sys::HANDLE handle_of(void* handle) { return static_cast<sys::HANDLE>(reinterpret_cast<std::intptr_t>(handle)); }
tl::unexpected<sys::DWORD> last_error() { return tl::unexpected(static_cast<sys::DWORD>(::GetLastError())); }

class SysApi final : public sys::Api {
public:
    sys::Result<sys::HANDLE> OpenProcess(sys::DWORD desired_access, bool inherit_handle, sys::DWORD process_id) override {
        HANDLE process = ::OpenProcess(desired_access, inherit_handle ? TRUE : FALSE, process_id);
        if (!process) return last_error();
        return handle_of(process);
    }
    sys::Result<std::string> QueryFullProcessImageNameW(sys::HANDLE process, std::size_t max_chars) override {
        std::wstring path(max_chars + 1, L'\0');
        DWORD size = static_cast<DWORD>(max_chars + 1);
        if (!::QueryFullProcessImageNameW(native_handle(process), 0, path.data(), &size)) return last_error();
        path.resize(size);
        return narrow(path);
    }
    bool CloseHandle(sys::HANDLE handle) override { return ::CloseHandle(native_handle(handle)) != FALSE; }
    sys::DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
    sys::Result<sys::DWORD> ProcessIdToSessionId(sys::DWORD process_id) override {
        DWORD session = 0;
        if (!::ProcessIdToSessionId(process_id, &session)) return last_error();
        return session;
    }

    sys::Result<sys::DWORD> GetProcessIntegrityLevel(sys::DWORD process_id) override {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (!process) return last_error();
        HANDLE token = nullptr;
        const BOOL opened = ::OpenProcessToken(process, TOKEN_QUERY, &token);
        const DWORD open_error = ::GetLastError();
        ::CloseHandle(process);
        if (!opened) return tl::unexpected(static_cast<sys::DWORD>(open_error));
        DWORD size = 0;
        ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        sys::Result<sys::DWORD> out = tl::unexpected(static_cast<sys::DWORD>(ERROR_INVALID_PARAMETER));
        if (size != 0 && ::GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
            const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
            const PSID sid = label->Label.Sid;
            const UCHAR count = *::GetSidSubAuthorityCount(sid);
            if (count > 0) out = static_cast<sys::DWORD>(*::GetSidSubAuthority(sid, count - 1u));
        } else {
            out = last_error();
        }
        ::CloseHandle(token);
        return out;
    }

    sys::DWORD GetLogicalDrives() override { return ::GetLogicalDrives(); }
    sys::UINT GetDriveTypeW(const std::string& root) override { return ::GetDriveTypeW(widen(root).c_str()); }
    sys::Result<std::string> WNetGetConnectionW(const std::string& local_name, std::size_t max_chars) override {
        std::wstring remote(max_chars + 1, L'\0');
        DWORD size = static_cast<DWORD>(max_chars + 1);
        const DWORD status = ::WNetGetConnectionW(widen(local_name).c_str(), remote.data(), &size);
        if (status != NO_ERROR) return tl::unexpected(static_cast<sys::DWORD>(status));
        remote.resize(std::wcslen(remote.c_str()));
        return narrow(remote);
    }

    sys::Result<sys::HANDLE> OpenInputDesktop(sys::DWORD flags, bool inherit, sys::DWORD desired_access) override {
        HDESK desktop = ::OpenInputDesktop(flags, inherit ? TRUE : FALSE, desired_access);
        if (!desktop) return last_error();
        return handle_of(desktop);
    }
    sys::Result<std::string> GetUserObjectInformationW(sys::HANDLE object, int index, std::size_t max_chars) override {
        std::wstring text(max_chars + 1, L'\0');
        DWORD needed = 0;
        if (!::GetUserObjectInformationW(native_handle(object), index, text.data(),
                                         static_cast<DWORD>(text.size() * sizeof(wchar_t)), &needed))
            return last_error();
        text.resize(std::wcslen(text.c_str()));
        return narrow(text);
    }
    bool CloseDesktop(sys::HANDLE desktop) override { return ::CloseDesktop(reinterpret_cast<HDESK>(native_handle(desktop))) != FALSE; }

    int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }
    // Looked up at run time: older systems lack them.
    sys::Result<sys::UINT> GetDpiForSystem() override {
        using Fn = UINT(WINAPI*)();
        const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
        if (!fn) return tl::unexpected(static_cast<sys::DWORD>(ERROR_PROC_NOT_FOUND));
        return fn();
    }
    sys::Result<bool> IsProcessDPIAware() override {
        using Fn = BOOL(WINAPI*)();
        const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "IsProcessDPIAware")));
        if (!fn) return tl::unexpected(static_cast<sys::DWORD>(ERROR_PROC_NOT_FOUND));
        return fn() != FALSE;
    }

    std::optional<std::string> GetEnvironmentVariableW(const std::string& name) override {
        const std::wstring wide_name = widen(name);
        ::SetLastError(ERROR_SUCCESS);
        const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
        if (needed == 0) {
            // Set but empty also answers 0; only ERROR_ENVVAR_NOT_FOUND means unset.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        std::wstring value(needed, L'\0');
        const DWORD copied = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
        value.resize(copied < needed ? copied : 0);
        return narrow(value);
    }
    std::string ExpandEnvironmentStringsW(const std::string& text) override {
        const std::wstring source = widen(text);
        const DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
        if (needed == 0) return text;
        std::wstring out(needed, L'\0');
        const DWORD written = ::ExpandEnvironmentStringsW(source.c_str(), out.data(), needed);
        if (written == 0 || written > needed) return text;
        out.resize(written - 1);  // without the terminator
        return narrow(out);
    }

    sys::Result<std::string> RegGetCurrentUserString(const std::string& subkey, const std::string& value_name) override {
        const std::wstring key = widen(subkey);
        const std::wstring name = widen(value_name);
        const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
        DWORD bytes = 0;
        LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) return tl::unexpected(static_cast<sys::DWORD>(status));
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, nullptr, value.data(), &bytes);
        if (status != ERROR_SUCCESS) return tl::unexpected(static_cast<sys::DWORD>(status));
        value.resize(std::wcslen(value.c_str()));
        return narrow(value);
    }

    bool PathExists(const std::string& path) override {
        return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    sys::Result<void> CreateDirectoryTree(const std::string& path) override {
        const std::wstring folder = widen(path);
        const int status = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS || status == ERROR_FILE_EXISTS) {
            // An existing file of that name is not a folder.
            const DWORD attributes = ::GetFileAttributesW(folder.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
            return tl::unexpected(static_cast<sys::DWORD>(ERROR_ALREADY_EXISTS));
        }
        return tl::unexpected(static_cast<sys::DWORD>(status));
    }
    sys::Result<void> CreateNewFile(const std::string& path) override {
        HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return last_error();
        ::CloseHandle(file);
        return {};
    }
    sys::Result<void> DeleteFileW(const std::string& path) override {
        if (!::DeleteFileW(widen(path).c_str())) return last_error();
        return {};
    }
};

}  // namespace

std::unique_ptr<sys::Api> make_sys_api() { return std::make_unique<SysApi>(); }

}  // namespace platform::windows

#pragma once
// The system seam: the Windows process, drive, network-connection, session, desktop, system-metric,
// DPI, registry, environment and file queries the run-start environment snapshot reads. It copies the
// shape of the Win32 calls it stands for; a call that fails answers the Win32 error code of the failure
// (what GetLastError, or the call's own status, would say), never a neutral value, so that a caller can
// name what went wrong. Texts and paths are UTF-8.
//
// Threading: implementations are thread-safe. Handles are plain integers owned by the caller, who
// closes each one it opened (CloseHandle, CloseDesktop).
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace platform::sys {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
// A process, file or desktop handle; 0 is none.
using HANDLE = std::int64_t;

// A failed call: the Win32 error code.
template <class T>
using Result = tl::expected<T, DWORD>;

inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD DESKTOP_READOBJECTS = 0x0001;
inline constexpr int UOI_NAME = 2;

// Mandatory integrity levels: the last sub-authority of a token's integrity SID. An elevated process of
// an administrator runs at HIGH, the same user's ordinary processes at MEDIUM.
inline constexpr DWORD SECURITY_MANDATORY_LOW_RID = 0x1000;
inline constexpr DWORD SECURITY_MANDATORY_MEDIUM_RID = 0x2000;
inline constexpr DWORD SECURITY_MANDATORY_HIGH_RID = 0x3000;
inline constexpr DWORD SECURITY_MANDATORY_SYSTEM_RID = 0x4000;

// GetSystemMetrics indexes.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_REMOTESESSION = 0x1000;

// GetDriveTypeW answers.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// Win32 error codes the implementations here answer.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_DEVICE = 1200;
inline constexpr DWORD ERROR_CONNECTION_UNAVAIL = 1201;
inline constexpr DWORD ERROR_NO_NETWORK = 1222;
inline constexpr DWORD ERROR_NOT_CONNECTED = 2250;

class Api {
public:
    virtual ~Api() = default;

    // Processes.
    virtual Result<HANDLE> OpenProcess(DWORD desired_access, bool inherit_handle, DWORD process_id) = 0;
    // The full path of the process's image, at most `max_chars` characters.
    virtual Result<std::string> QueryFullProcessImageNameW(HANDLE process, std::size_t max_chars) = 0;
    virtual bool CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetCurrentProcessId() = 0;
    virtual Result<DWORD> ProcessIdToSessionId(DWORD process_id) = 0;
    // The integrity level of the process's token (OpenProcess, OpenProcessToken and
    // GetTokenInformation(TokenIntegrityLevel)): one of the SECURITY_MANDATORY_*_RID values or one
    // between them. ERROR_ACCESS_DENIED when the token may not be read, which for a process of the
    // same user means it runs above the caller.
    virtual Result<DWORD> GetProcessIntegrityLevel(DWORD process_id) = 0;

    // Drives and network connections. `local_name` is a drive name ("Z:"); ERROR_NOT_CONNECTED when it
    // is not a network drive.
    virtual DWORD GetLogicalDrives() = 0;
    // `root` is a drive's root ("C:\").
    virtual UINT GetDriveTypeW(const std::string& root) = 0;
    virtual Result<std::string> WNetGetConnectionW(const std::string& local_name, std::size_t max_chars) = 0;

    // The session's input desktop (the one receiving input; locked and secure desktops refuse).
    virtual Result<HANDLE> OpenInputDesktop(DWORD flags, bool inherit, DWORD desired_access) = 0;
    virtual Result<std::string> GetUserObjectInformationW(HANDLE object, int index, std::size_t max_chars) = 0;
    virtual bool CloseDesktop(HANDLE desktop) = 0;

    // Metrics and DPI. GetDpiForSystem and IsProcessDPIAware are looked up at run time on Windows;
    // where they are missing the answer is ERROR_PROC_NOT_FOUND.
    virtual int GetSystemMetrics(int index) = 0;
    virtual Result<UINT> GetDpiForSystem() = 0;
    virtual Result<bool> IsProcessDPIAware() = 0;

    // The environment: a variable's value, nothing when unset; `%NAME%` references expanded.
    virtual std::optional<std::string> GetEnvironmentVariableW(const std::string& name) = 0;
    virtual std::string ExpandEnvironmentStringsW(const std::string& text) = 0;

    // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded) under HKEY_CURRENT_USER\`subkey`.
    virtual Result<std::string> RegGetCurrentUserString(const std::string& subkey, const std::string& value_name) = 0;

    // Files: whether a path exists (GetFileAttributesW); a folder with every missing parent
    // (SHCreateDirectoryExW; an existing folder is no failure); a new empty file, failing when it exists
    // (CreateFileW with CREATE_NEW, then CloseHandle); a file removed (DeleteFileW).
    virtual bool PathExists(const std::string& path) = 0;
    virtual Result<void> CreateDirectoryTree(const std::string& path) = 0;
    virtual Result<void> CreateNewFile(const std::string& path) = 0;
    virtual Result<void> DeleteFileW(const std::string& path) = 0;
};

}  // namespace platform::sys

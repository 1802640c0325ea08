#pragma once
// The simulated machine behind the system seam and the screen-capture seam: process images, drives
// and their network connections, the session and its input desktop, system metrics and DPI, the
// current user's registry, the environment and a small file system (paths compared without regard to
// letter case, as Windows does). Faults: a failing DPI call, a locked desktop (the input desktop cannot
// be opened and screen grabs are refused), a network drive whose target cannot be read (a remembered
// connection whose server is away), a process that cannot be opened or whose token cannot be read, a
// folder that cannot be written.
//
// Threading: every call takes the model's lock; `update` changes the model under it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/screen_capture.hpp"
#include "platform/sys.hpp"
#include "simulator/desktop.hpp"

namespace lumenook::simulator {

struct SimulatedDrive {
    char letter = 'C';
    platform::sys::UINT type = platform::sys::DRIVE_FIXED;
    // A network drive's target ("\\server\share"); nothing: WNetGetConnection cannot read one.
    std::optional<std::string> network_target{};
};

struct SystemModel {
    platform::sys::DWORD own_pid = 5150;
    platform::sys::DWORD session_id = 1;
    std::map<platform::sys::DWORD, std::string> process_images{};  // pid -> full image path
    std::set<platform::sys::DWORD> protected_processes{};           // OpenProcess: access denied
    // Integrity levels by pid (this process's included); medium for every process not named.
    std::map<platform::sys::DWORD, platform::sys::DWORD> integrity_levels{};
    std::set<platform::sys::DWORD> unreadable_tokens{};             // the token may not be read
    std::vector<SimulatedDrive> drives{{'C', platform::sys::DRIVE_FIXED, std::nullopt}};
    std::map<std::string, std::string> environment{};               // names compared without case
    // HKEY_CURRENT_USER: subkey -> (value name -> string).
    std::map<std::string, std::map<std::string, std::string>> registry{};
    int primary_width = 1920;
    int primary_height = 1080;
    int virtual_width = 1920;
    int virtual_height = 1080;
    int monitors = 1;
    bool remote_session = false;
    platform::sys::UINT system_dpi = 96;
    bool process_dpi_aware = true;
    std::string input_desktop_name = "Default";
    std::set<std::string> folders{};
    std::set<std::string> files{};
    std::set<std::string> read_only_folders{};  // nothing can be created under them

    // Faults.
    bool dpi_fails = false;       // GetDpiForSystem is missing (ERROR_PROC_NOT_FOUND)
    bool desktop_locked = false;  // OpenInputDesktop refuses, screen grabs fail
};

// A workstation with a local C: drive, one monitor and a user "preparer" whose profile and local
// application data folder exist; Drake's image registered for `drake_pid` when given.
SystemModel default_system(std::optional<platform::sys::DWORD> drake_pid = std::nullopt);

class SimulatedSystem final : public platform::sys::Api {
public:
    explicit SimulatedSystem(SystemModel model = default_system());

    SystemModel model() const;
    void update(const std::function<void(SystemModel&)>& change);
    // Handles opened and not yet closed (process and desktop handles).
    int open_handles() const;

    platform::sys::Result<platform::sys::HANDLE> OpenProcess(platform::sys::DWORD access, bool inherit,
                                                             platform::sys::DWORD pid) override;
    platform::sys::Result<std::string> QueryFullProcessImageNameW(platform::sys::HANDLE process, std::size_t max_chars) override;
    bool CloseHandle(platform::sys::HANDLE handle) override;
    platform::sys::DWORD GetCurrentProcessId() override;
    platform::sys::Result<platform::sys::DWORD> ProcessIdToSessionId(platform::sys::DWORD pid) override;
    platform::sys::Result<platform::sys::DWORD> GetProcessIntegrityLevel(platform::sys::DWORD pid) override;
    platform::sys::DWORD GetLogicalDrives() override;
    platform::sys::UINT GetDriveTypeW(const std::string& root) override;
    platform::sys::Result<std::string> WNetGetConnectionW(const std::string& local_name, std::size_t max_chars) override;
    platform::sys::Result<platform::sys::HANDLE> OpenInputDesktop(platform::sys::DWORD flags, bool inherit,
                                                                  platform::sys::DWORD access) override;
    platform::sys::Result<std::string> GetUserObjectInformationW(platform::sys::HANDLE object, int index,
                                                                 std::size_t max_chars) override;
    bool CloseDesktop(platform::sys::HANDLE desktop) override;
    int GetSystemMetrics(int index) override;
    platform::sys::Result<platform::sys::UINT> GetDpiForSystem() override;
    platform::sys::Result<bool> IsProcessDPIAware() override;
    std::optional<std::string> GetEnvironmentVariableW(const std::string& name) override;
    std::string ExpandEnvironmentStringsW(const std::string& text) override;
    platform::sys::Result<std::string> RegGetCurrentUserString(const std::string& subkey, const std::string& value_name) override;
    bool PathExists(const std::string& path) override;
    platform::sys::Result<void> CreateDirectoryTree(const std::string& path) override;
    platform::sys::Result<void> CreateNewFile(const std::string& path) override;
    platform::sys::Result<void> DeleteFileW(const std::string& path) override;

private:
    mutable std::mutex mu_;
    SystemModel model_;
    std::map<platform::sys::HANDLE, platform::sys::DWORD> processes_;  // open process handles -> pid
    std::set<platform::sys::HANDLE> desktops_;
    platform::sys::HANDLE next_handle_ = 0x100;
};

// The screen of the simulated desktop: one monitor of the system's primary size at the origin, the
// visible top-level windows painted back to front as PrintWindow paints each. Grabs fail while the
// desktop is locked.
class SimulatedScreen final : public platform::screen_capture::Api {
public:
    SimulatedScreen(std::shared_ptr<Desktop> desktop, std::shared_ptr<SimulatedSystem> system);

    std::optional<int> SetThreadDpiAwarenessContext(int context) override;
    std::optional<platform::win32::Rect> MonitorRectFromWindow(HWND hwnd, unsigned flags) override;
    tl::expected<platform::screen_capture::Image, std::string> GrabScreenRect(const platform::win32::Rect& area) override;

private:
    std::weak_ptr<Desktop> desktop_;
    std::shared_ptr<SimulatedSystem> system_;
};

}  // namespace lumenook::simulator

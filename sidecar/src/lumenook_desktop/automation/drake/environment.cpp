#include "lumenook_desktop/automation/drake/environment.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <common/random.hpp>

#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::environment {

namespace sys = platform::sys;
using nlohmann::ordered_json;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.environment"};

std::string error_text(const char* call, sys::DWORD code) { return fmt::format("error: {} {}", call, code); }

// One probe: its answer, or "error: " and the failure's kind when it raised.
template <class F>
ordered_json probe(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    } catch (...) {
        return "error: unknown failure";
    }
}

// `body`'s answer; `close` runs on every path, so an opened handle is always closed.
template <class Close, class Body>
ordered_json closing(Close close, Body body) {
    try {
        ordered_json answer = body();
        close();
        return answer;
    } catch (...) {
        close();
        throw;
    }
}

ordered_json text_or_null(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(nullptr); }

// "X:" followed by a backslash and `name`, without doubling a separator the folder already ends with.
std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

// The network target of a drive ("Z:"): the target, nothing when it is not a network drive, or why it
// could not be read.
tl::expected<std::optional<std::string>, sys::DWORD> network_target(sys::Api& api, const std::string& drive) {
    auto target = api.WNetGetConnectionW(drive, CONNECTION_CHARS);
    if (target) return std::optional<std::string>(*target);
    if (target.error() == sys::ERROR_NOT_CONNECTED || target.error() == sys::ERROR_BAD_DEVICE)
        return std::optional<std::string>{};
    return tl::unexpected(target.error());
}

ordered_json image_path(sys::Api& api, sys::DWORD pid) {
    const auto process = api.OpenProcess(sys::PROCESS_QUERY_LIMITED_INFORMATION, false, pid);
    if (!process) return error_text("OpenProcess", process.error());
    return closing([&] { api.CloseHandle(*process); }, [&] {
        const auto name = api.QueryFullProcessImageNameW(*process, IMAGE_NAME_CHARS);
        return name ? ordered_json(*name) : ordered_json(error_text("QueryFullProcessImageName", name.error()));
    });
}

ordered_json drive_unc(sys::Api& api, const ordered_json& exe) {
    if (!exe.is_string()) return nullptr;
    const auto path = exe.get<std::string>();
    if (path.rfind("error: ", 0) == 0 || path.size() < 2 || path[1] != ':') return nullptr;
    const auto target = network_target(api, path.substr(0, 2));
    if (!target) return error_text("WNetGetConnection", target.error());
    return text_or_null(*target);
}

ordered_json drake_probe(const DrakeDesktop& desktop, sys::Api& api) {
    auto* win32 = desktop.win32();
    std::vector<dialogs::WindowInfo> windows;
    std::optional<ProcessId> pid;
    try {
        windows = dialogs::enumerate_top_level_windows(win32);
        pid = dialogs::find_drake_process_id(windows);
    } catch (const std::exception&) {
        pid.reset();  // a search that fails finds no Drake
    }
    if (!win32 || !pid) return ordered_json{{"running", false}};
    ordered_json out;
    out["running"] = true;
    const auto exe = probe([&] { return image_path(api, *pid); });
    out["exe"] = exe;
    out["exe_drive_unc"] = probe([&] { return drive_unc(api, exe); });
    out["foreground"] = probe([&] { return ordered_json(win32->GetWindowThreadProcessId(win32->GetForegroundWindow()) == *pid); });
    const auto own = dialogs::windows_of(windows, *pid);
    out["minimized"] = probe([&] {
        return ordered_json(std::any_of(own.begin(), own.end(), [&](const dialogs::WindowInfo& w) { return win32->IsIconic(w.hwnd); }));
    });
    out["windows"] = probe([&] {
        ordered_json titles = ordered_json::array();
        for (std::size_t i = 0; i < own.size() && i < MAX_DRAKE_WINDOWS; ++i) titles.push_back(mask_title(own[i].title));
        return titles;
    });
    return out;
}

std::string drive_type(sys::Api& api, const std::string& drive) {
    switch (api.GetDriveTypeW(drive + "\\")) {
        case sys::DRIVE_REMOVABLE: return "removable";
        case sys::DRIVE_FIXED: return "local";
        case sys::DRIVE_REMOTE: {
            // A remembered connection whose server is away answers no target: plain "network".
            const auto target = network_target(api, drive);
            return target && *target ? "network " + **target : "network";
        }
        case sys::DRIVE_CDROM: return "cdrom";
        case sys::DRIVE_RAMDISK: return "ramdisk";
        default: return "unknown";
    }
}

ordered_json drives_probe(sys::Api& api) {
    ordered_json out = ordered_json::object();
    const auto mask = api.GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (sys::DWORD{1} << i))) continue;
        const std::string drive{static_cast<char>('A' + i), ':'};
        out[drive] = probe([&] { return ordered_json(drive_type(api, drive)); });
    }
    return out;
}

ordered_json input_desktop(sys::Api& api) {
    const auto desk = api.OpenInputDesktop(0, false, sys::DESKTOP_READOBJECTS);
    if (!desk) return LOCKED_DESKTOP;
    return closing([&] { api.CloseDesktop(*desk); }, [&] {
        const auto name = api.GetUserObjectInformationW(*desk, sys::UOI_NAME, DESKTOP_NAME_CHARS);
        return name ? ordered_json(*name) : ordered_json(error_text("GetUserObjectInformation", name.error()));
    });
}

ordered_json session_probe(const DrakeDesktop& desktop, sys::Api& api) {
    ordered_json out;
    out["session_id"] = probe([&] {
        const auto id = api.ProcessIdToSessionId(api.GetCurrentProcessId());
        return id ? ordered_json(*id) : ordered_json(error_text("ProcessIdToSessionId", id.error()));
    });
    out["session_name"] = probe([&] { return text_or_null(api.GetEnvironmentVariableW("SESSIONNAME")); });
    out["remote"] = probe([&] { return ordered_json(api.GetSystemMetrics(sys::SM_REMOTESESSION) != 0); });
    out["client_name"] = probe([&] { return text_or_null(api.GetEnvironmentVariableW("CLIENTNAME")); });
    out["input_desktop"] = probe([&] { return input_desktop(api); });
    out["explorer_shell"] = probe([&] {
        const auto windows = dialogs::enumerate_top_level_windows(desktop.win32());
        return ordered_json(std::any_of(windows.begin(), windows.end(),
                                        [](const dialogs::WindowInfo& w) { return w.title == PROGRAM_MANAGER_TITLE; }));
    });
    return out;
}

ordered_json screen_probe(sys::Api& api) {
    ordered_json out;
    out["primary"] = probe([&] {
        return ordered_json::array({api.GetSystemMetrics(sys::SM_CXSCREEN), api.GetSystemMetrics(sys::SM_CYSCREEN)});
    });
    out["virtual"] = probe([&] {
        return ordered_json::array({api.GetSystemMetrics(sys::SM_CXVIRTUALSCREEN), api.GetSystemMetrics(sys::SM_CYVIRTUALSCREEN)});
    });
    out["monitors"] = probe([&] { return ordered_json(api.GetSystemMetrics(sys::SM_CMONITORS)); });
    out["system_dpi"] = probe([&] {
        const auto dpi = api.GetDpiForSystem();
        return dpi ? ordered_json(*dpi) : ordered_json(error_text("GetDpiForSystem", dpi.error()));
    });
    out["process_dpi_aware"] = probe([&] {
        const auto aware = api.IsProcessDPIAware();
        return aware ? ordered_json(*aware) : ordered_json(error_text("IsProcessDPIAware", aware.error()));
    });
    return out;
}

// The profile folder's own name, upper-cased (ASCII: the names looked for are).
std::string folder_name_upper(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const auto cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

ordered_json write_probe(sys::Api& api, const std::optional<std::string>& localappdata) {
    if (!localappdata) return "unset";
    const auto folder = join(*localappdata, PRODUCT_FOLDER);
    if (auto made = api.CreateDirectoryTree(folder); !made) return error_text("SHCreateDirectoryEx", made.error());
    const auto file = join(folder, WRITE_PROBE_PREFIX + lumenook::common::random_hex(16));
    if (auto created = api.CreateNewFile(file); !created) return error_text("CreateFile", created.error());
    if (auto removed = api.DeleteFileW(file); !removed) return error_text("DeleteFile", removed.error());
    return "writable";
}

ordered_json profile_probe(sys::Api& api) {
    ordered_json out;
    const auto profile = api.GetEnvironmentVariableW("USERPROFILE");
    out["userprofile"] = text_or_null(profile);
    out["desktop"] = probe([&] {
        const auto value = api.RegGetCurrentUserString(SHELL_FOLDERS_KEY, "Desktop");
        return value ? ordered_json(api.ExpandEnvironmentStringsW(*value)) : ordered_json(error_text("RegGetValue", value.error()));
    });
    out["mandatory"] = probe([&] { return ordered_json(profile && api.PathExists(join(*profile, "ntuser.man"))); });
    out["temp_or_default"] = probe([&] {
        const auto name = profile ? folder_name_upper(*profile) : std::string{};
        return ordered_json(name.rfind("TEMP", 0) == 0 || name.rfind("DEFAULT", 0) == 0);
    });
    const auto localappdata = api.GetEnvironmentVariableW("LOCALAPPDATA");
    out["localappdata"] = text_or_null(localappdata);
    out["localappdata_write"] = probe([&] { return write_probe(api, localappdata); });
    return out;
}

}  // namespace

const char* platform_name() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#else
    return "linux";
#endif
}

ordered_json snapshot(const DrakeDesktop& desktop) {
    auto* api = desktop.sys();
    if (!api) return ordered_json{{"platform", platform_name()}};
    ordered_json out;
    out["drake"] = probe([&] { return drake_probe(desktop, *api); });
    out["drives"] = probe([&] { return drives_probe(*api); });
    out["session"] = probe([&] { return session_probe(desktop, *api); });
    out["screen"] = probe([&] { return screen_probe(*api); });
    out["profile"] = probe([&] { return profile_probe(*api); });
    return out;
}

void log_snapshot(const DrakeDesktop& desktop) noexcept {
    try {
        // Text that is not valid UTF-8 is written with replacement characters rather than refused.
        log.info("environment: {}", snapshot(desktop).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } catch (const std::exception& e) {
        try {
            log.warning("environment: snapshot failed: {}", e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log.warning("environment: snapshot failed: unknown failure");
        } catch (...) {
        }
    }
}

}  // namespace lumenook_desktop::automation::drake::environment

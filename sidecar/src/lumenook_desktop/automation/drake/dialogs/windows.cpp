#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace w = platform::win32;

namespace {
const logging::Logger windows_log{"lumenook_desktop.automation.drake.dialogs.windows"};

bool is_window_enabled(w::Api& win32, w::HWND hwnd) {
    try {
        return win32.IsWindowEnabled(hwnd);
    } catch (const std::exception& e) {
        windows_log.debug("_is_window_enabled: hwnd={} failed \u2014 {}", hwnd, e.what());
        return true;
    }
}
}  // namespace

std::vector<WindowInfo> enumerate_top_level_windows(w::Api* win32, std::optional<std::vector<w::HWND>>* shown) {
    std::vector<WindowInfo> out;
    if (shown) shown->reset();
    if (!win32) return out;
    std::vector<w::HWND> handles;
    try {
        handles = win32->EnumWindows();
    } catch (const std::exception& e) {
        windows_log.debug("enumerate_top_level_windows: EnumWindows failed \u2014 {}", e.what());
        return out;
    }
    std::vector<w::HWND> visible;
    bool complete = true;
    for (const auto hwnd : handles) {
        try {
            if (!win32->IsWindowVisible(hwnd)) continue;
            visible.push_back(hwnd);
            WindowInfo info{.hwnd = hwnd, .title = trim_text(win32->GetWindowTextW(hwnd))};
            std::string class_name = win32->GetClassNameW(hwnd);
            if (class_name.size() > CLASS_NAME_BUFFER - 1) class_name.resize(CLASS_NAME_BUFFER - 1);
            info.class_name = trim_text(class_name);
            if (info.title.empty() && info.class_name.empty()) continue;
            info.pid = win32->GetWindowThreadProcessId(hwnd);
            if (info.title == DRAKE_MAIN_WINDOW_TITLE) info.enabled = is_window_enabled(*win32, hwnd);
            out.push_back(std::move(info));
        } catch (const std::exception& e) {
            complete = false;
            windows_log.debug("enumerate_top_level_windows: hwnd={} failed \u2014 {}", hwnd, e.what());
        }
    }
    if (shown && complete) {
        std::sort(visible.begin(), visible.end());
        *shown = std::move(visible);
    }
    return out;
}

std::optional<std::vector<w::HWND>> visible_window_handles(w::Api* win32) {
    if (!win32) return std::nullopt;
    try {
        std::vector<w::HWND> visible;
        for (const auto hwnd : win32->EnumWindows())
            if (win32->IsWindowVisible(hwnd)) visible.push_back(hwnd);
        std::sort(visible.begin(), visible.end());
        return visible;
    } catch (const std::exception& e) {
        windows_log.debug("visible_window_handles: failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> visible_window_titles(w::Api* win32) {
    if (!win32) return std::nullopt;
    std::vector<w::HWND> handles;
    try {
        handles = win32->EnumWindows();
    } catch (const std::exception& e) {
        windows_log.debug("visible_window_titles: EnumWindows failed \u2014 {}", e.what());
        return std::nullopt;
    }
    std::vector<std::string> titles;
    for (const auto hwnd : handles) {
        try {
            if (!win32->IsWindowVisible(hwnd)) continue;
            auto title = trim_text(win32->GetWindowTextW(hwnd));
            if (!title.empty()) titles.push_back(std::move(title));
        } catch (const std::exception& e) {
            windows_log.debug("visible_window_titles: hwnd={} failed \u2014 {}", hwnd, e.what());
        }
    }
    return titles;
}

std::vector<WindowInfo> list_windows(w::Api* win32, const WindowEnumerator& enumerator) {
    return enumerator ? enumerator() : enumerate_top_level_windows(win32);
}

std::vector<WindowInfo> windows_of(std::vector<WindowInfo> windows, std::optional<ProcessId> pid) {
    if (pid) std::erase_if(windows, [&](const WindowInfo& info) { return info.pid != *pid; });
    return windows;
}

bool drake_main_window_blocked(const std::vector<WindowInfo>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](const WindowInfo& info) {
        return trim_text(info.title) == DRAKE_MAIN_WINDOW_TITLE && !info.enabled;
    });
}

std::optional<ProcessId> find_drake_process_id(const std::vector<WindowInfo>& windows) {
    for (const auto& info : windows)
        if (info.title == DRAKE_MAIN_WINDOW_TITLE && info.pid != 0) return info.pid;
    std::set<ProcessId> pids;
    for (const auto& info : windows)
        if (info.pid != 0 && info.title.find(DRAKE_TITLE_PREFIX) != std::string::npos) pids.insert(info.pid);
    if (pids.empty()) return std::nullopt;
    if (pids.size() > 1) windows_log.debug("find_drake_process_id: multiple Drake PIDs visible \u2014 using first");
    return *pids.begin();
}

bool data_entry_window_visible(const std::vector<WindowInfo>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](const WindowInfo& info) {
        return info.title.find(DATA_ENTRY_TITLE_MARKER) != std::string::npos;
    });
}

std::vector<std::string> read_child_texts(w::Api* win32, w::HWND hwnd, std::size_t limit) {
    std::vector<std::string> texts;
    if (!win32 || hwnd == 0) return texts;
    std::vector<w::HWND> children;
    try {
        children = win32->EnumChildWindows(hwnd);
    } catch (const std::exception& e) {
        windows_log.debug("read_child_texts: EnumChildWindows failed \u2014 {}", e.what());
        return texts;
    }
    for (const auto child : children) {
        if (texts.size() >= limit) break;
        try {
            const auto length = win32->SendMessageW(child, w::WM_GETTEXTLENGTH, 0, 0);
            if (length <= 0) continue;
            const auto text = win32->SendMessageGetText(child, static_cast<std::size_t>(length) + 1);
            if (!text) continue;
            auto trimmed = trim_text(*text);
            if (!trimmed.empty()) texts.push_back(std::move(trimmed));
        } catch (const std::exception& e) {
            windows_log.debug("read_child_texts: child={} failed \u2014 {}", child, e.what());
        }
    }
    return texts;
}

}  // namespace lumenook_desktop::automation::drake::dialogs

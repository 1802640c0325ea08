#include "lumenook_desktop/automation/drake/connection/native.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::connection {

namespace w = platform::win32;

namespace {
const logging::Logger native_log{"lumenook_desktop.automation.drake.connection.native"};

// IsWindow, or nothing when the seam could not be asked.
std::optional<bool> is_window(w::Api& win32, HWND handle) {
    try {
        return win32.IsWindow(handle);
    } catch (const std::exception& e) {
        native_log.debug("IsWindow({}) failed \u2014 {}", handle, e.what());
        return std::nullopt;
    }
}
}  // namespace

bool post_escape(const DrakeDesktop& desktop, HWND handle) {
    auto* win32 = desktop.win32();
    if (handle == 0 || !win32) return false;
    try {
        win32->PostMessageW(handle, WM_KEYDOWN, static_cast<w::WPARAM>(VK_ESCAPE), 0);
        win32->PostMessageW(handle, WM_KEYUP, static_cast<w::WPARAM>(VK_ESCAPE), 0);
    } catch (const std::exception& e) {
        native_log.debug("post_escape: hwnd={} failed \u2014 {}", handle, e.what());
    }
    return true;
}

bool wait_for_window_closed(const DrakeDesktop& desktop, HWND handle, double budget_seconds) {
    auto* win32 = desktop.win32();
    if (handle == 0 || !win32) return true;
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(budget_seconds);
    while (clock.now() < deadline) {
        if (is_window(*win32, handle) == false) return true;
        clock.sleep_for(timed_call::seconds(POLL_CLOSED_SECONDS));
    }
    return is_window(*win32, handle) == false;
}

bool window_is_gone(const DrakeDesktop& desktop, HWND handle) {
    auto* win32 = desktop.win32();
    if (handle == 0 || !win32) return false;
    return is_window(*win32, handle) == false;
}

std::vector<HWND> sort_innermost_first(const DrakeDesktop& desktop, std::vector<HWND> handles) {
    auto* win32 = desktop.win32();
    if (!win32) return handles;
    const std::set<HWND> given(handles.begin(), handles.end());
    std::vector<std::pair<std::size_t, HWND>> ranked;
    for (const HWND handle : handles) {
        std::size_t depth = 0;
        HWND current = handle;
        while (depth < handles.size()) {
            HWND owner = 0;
            try {
                owner = win32->GetOwner(current);
            } catch (const std::exception&) {
                owner = 0;
            }
            if (owner == 0 || !given.contains(owner)) break;
            ++depth;
            current = owner;
        }
        ranked.emplace_back(depth, handle);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<HWND> out;
    out.reserve(ranked.size());
    for (const auto& [depth, handle] : ranked) out.push_back(handle);
    return out;
}

HWND get_hwnd(const MaybeElement& element) { return element ? dialogs::native_handle(*element) : 0; }

bool focus_window(const DrakeDesktop& desktop, const Element& element) {
    bool native = false;
    const HWND handle = get_hwnd(element);
    if (auto* win32 = desktop.win32(); win32 && handle != 0) {
        try {
            // Restoring is asked only of a minimized window: SW_RESTORE would also take a maximized
            // Drake out of its maximized size.
            if (win32->IsIconic(handle)) win32->ShowWindow(handle, SW_RESTORE);
            native = win32->SetForegroundWindow(handle);
        } catch (const std::exception& e) {
            native_log.debug("focus_window: native focus failed \u2014 {}", e.what());
        }
    }
    try {
        if (!element.raw) throw std::runtime_error("no element");
        element.raw->SetFocus();
        return true;
    } catch (const std::exception& e) {
        native_log.debug("focus_window: UIA focus failed \u2014 {}", e.what());
        return native;
    }
}

bool is_window_minimized(const DrakeDesktop& desktop, HWND handle) {
    auto* win32 = desktop.win32();
    if (handle == 0 || !win32) return false;
    try {
        return win32->IsIconic(handle);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<w::Rect> get_window_rect(const DrakeDesktop& desktop, HWND handle) {
    auto* win32 = desktop.win32();
    if (handle == 0 || !win32) return std::nullopt;
    try {
        return win32->GetWindowRect(handle);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool _is_visible(const Element& element) {
    try {
        return !element.raw || !element.raw->CurrentIsOffscreen();
    } catch (const std::exception&) {
        return true;
    }
}

std::string _safe_window_text(const MaybeElement& window) {
    if (!window || !window->raw) return "";
    try {
        return window->raw->CurrentName();
    } catch (const std::exception&) {
        return "<unknown>";
    }
}

std::string _safe_window_title(const MaybeElement& window) {
    if (!window || !window->raw) return "";
    try {
        return window->raw->CurrentName();
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace lumenook_desktop::automation::drake::connection

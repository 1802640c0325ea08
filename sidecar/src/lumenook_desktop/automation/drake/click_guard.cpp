#include "lumenook_desktop/automation/drake/click_guard.hpp"

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace w = platform::win32;

namespace {
const logging::Logger click_guard_log{"lumenook_desktop.automation.drake.click_guard"};
}  // namespace

bool click_lands_on(w::Api& win32, w::HWND window, int x, int y, std::optional<ProcessId> drake_pid) {
    if (window == 0) return false;
    const w::HWND hit = win32.WindowFromPoint(x, y);
    if (hit == 0) return false;
    if (drake_pid && win32.GetWindowThreadProcessId(hit) != *drake_pid) return false;
    // The hit window is the intended one or lies inside it.
    w::HWND current = hit;
    for (int depth = 0; current != 0 && depth < 64; ++depth, current = win32.GetParent(current))
        if (current == window) return true;
    return false;
}

bool guarded_click(w::Api& win32, w::HWND window, int x, int y, std::optional<ProcessId> drake_pid) {
    if (!click_lands_on(win32, window, x, y, drake_pid)) {
        click_guard_log.info("click_guard: refused a click at ({}, {}) \u2014 hwnd={} is not on top there", x, y, window);
        return false;
    }
    const std::vector<w::Input> click = {
        {.kind = w::Input::Kind::MouseMove, .x = x, .y = y},
        {.kind = w::Input::Kind::MouseLeftDown, .x = x, .y = y},
        {.kind = w::Input::Kind::MouseLeftUp, .x = x, .y = y},
    };
    if (!win32.SetCursorPos(x, y)) return false;
    return win32.SendInput(click) == click.size();
}

}  // namespace lumenook_desktop::automation::drake

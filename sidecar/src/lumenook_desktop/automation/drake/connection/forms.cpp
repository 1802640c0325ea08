#include "lumenook_desktop/automation/drake/connection/forms.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::connection {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger forms_log{"lumenook_desktop.automation.drake.connection.forms"};

std::vector<Element> open_screens(const MaybeElement& menu, const std::set<w::HWND>& leave_open) {
    auto screens = list_tax_windows(menu);
    std::erase_if(screens, [&](const Element& screen) { return leave_open.contains(get_hwnd(screen)); });
    return screens;
}

int count(std::size_t n) { return static_cast<int>(n); }
}  // namespace

std::vector<Element> menu_children(const MaybeElement& menu) {
    return uia_find::children(menu, MENU_SCREEN_AID).items;
}

std::vector<Element> list_tax_windows(const MaybeElement& menu, const std::optional<std::vector<Element>>& children) {
    std::vector<Element> screens;
    for (const auto& child : children ? *children : menu_children(menu)) {
        const auto aid = uia_find::read<std::string>(
            child, [](uia::Element& e) { return uia_find::searched_automation_id(e); }, "", "menu child automation_id");
        if (aid == TAX_SCREEN_AID) screens.push_back(child);
    }
    return screens;
}

MaybeElement get_active_form(const MaybeElement& menu, const std::optional<std::vector<Element>>& children) {
    if (!menu) return std::nullopt;
    try {
        const auto screens = list_tax_windows(menu, children);
        for (auto it = screens.rbegin(); it != screens.rend(); ++it)
            if (_is_visible(*it)) return *it;
        if (!screens.empty()) return screens.back();
    } catch (const std::exception& e) {
        forms_log.debug("get_active_form error: {}", e.what());
    }
    return std::nullopt;
}

CloseFormsResult close_all_forms(const DrakeDesktop& desktop, const MaybeElement& menu, double budget,
                                 const std::set<w::HWND>& leave_open, const AbortPredicate& abort) {
    auto* win32 = desktop.win32();
    if (!menu || !win32) return {.closed = true, .remaining = 0};
    // A picker left up first: it is modal, so no screen beneath it closes while it shows. Not under a
    // Drake modal, where the screens are left to it below as well.
    if (!abort || !abort()) {
        try {
            surface::close_existing_forms_pickers(desktop, *menu);
        } catch (const std::exception& e) {
            forms_log.debug("close_all_forms: closing the pickers failed \u2014 {}", e.what());
        }
    }
    const auto screens = open_screens(menu, leave_open);
    if (screens.empty()) {
        // The one read made only here: an empty list from a dead menu would look like success and send
        // the next navigation onto a screen that never closed.
        if (!element_alive(menu))
            throw StaleMenuError("menuScreenWindow reported no open forms but is no longer a live element");
        forms_log.info("close_all_forms: no form windows open");
        if (leave_open.empty()) desktop.note_screens_cleared();
        return {.closed = true, .remaining = 0};
    }
    std::vector<w::HWND> handles;
    for (const auto& screen : screens)
        if (const auto handle = get_hwnd(screen); handle != 0) handles.push_back(handle);
    handles = sort_innermost_first(desktop, std::move(handles));

    auto& clock = *desktop.clock();
    const auto started = clock.now();
    const auto deadline = started + timed_call::seconds(budget);
    const double fallback_after = WM_CLOSE_FALLBACK_FRACTION * budget;
    const auto fallback_at = started + timed_call::seconds(fallback_after);
    bool fallback = false;
    while (true) {
        std::erase_if(handles, [&](w::HWND handle) { return window_is_gone(desktop, handle); });
        if (handles.empty()) break;
        if (abort && abort()) {
            forms_log.info("close_all_forms: a Drake modal is up; leaving {} window(s) to it", handles.size());
            return {.closed = false, .remaining = count(handles.size())};
        }
        if (!fallback && clock.now() >= fallback_at) {
            forms_log.warning("close_all_forms: ESC left {} window(s) open after {:.1f}s \u2014 falling back to WM_CLOSE",
                              handles.size(), fallback_after);
            fallback = true;
        }
        for (const auto handle : handles) {
            if (!fallback) {
                post_escape(desktop, handle);
                continue;
            }
            try {
                win32->PostMessageW(handle, WM_CLOSE, 0, 0);
            } catch (const std::exception& e) {
                forms_log.debug("close_all_forms: WM_CLOSE to hwnd={} failed \u2014 {}", handle, e.what());
            }
        }
        if (clock.now() >= deadline) break;
        clock.sleep_for(timed_call::seconds(POLL_CLOSED_SECONDS));
    }

    const auto left = open_screens(menu, leave_open);
    if (left.empty()) {
        forms_log.info("close_all_forms: all form windows closed");
        if (leave_open.empty()) desktop.note_screens_cleared();
        return {.closed = true, .remaining = 0};
    }
    forms_log.warning("close_all_forms: {} form window(s) still open", left.size());
    return {.closed = false, .remaining = count(left.size())};
}

}  // namespace lumenook_desktop::automation::drake::connection

#include "lumenook_desktop/automation/drake/record_list/saving.hpp"

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace w = platform::win32;

namespace {

std::string masked_title(const MaybeElement& window) { return mask_title(connection::_safe_window_title(window)); }

MaybeElement active_or(const MaybeElement& menu, const MaybeElement& fallback) {
    if (auto active = connection::get_active_form(menu)) return active;
    return fallback;
}

enum class Closed { all, list, still_open };

// Every SETTLE until the timeout: whether every tax window, or the list window, has gone.
Closed wait_for_list_closed(const DrakeDesktop& desktop, const MaybeElement& menu, w::HWND list_hwnd, double timeout) {
    auto& clock = *desktop.clock();
    const double deadline = monotonic_seconds(clock) + timeout;
    while (monotonic_seconds(clock) < deadline) {
        clock.sleep_for(timed_call::seconds(SETTLE));
        const auto open = connection::list_tax_windows(menu);
        if (open.empty()) return Closed::all;
        if (list_hwnd == 0) continue;
        bool listed = false;
        for (const auto& window : open) listed = listed || connection::get_hwnd(window) == list_hwnd;
        if (!listed) return Closed::list;
    }
    return Closed::still_open;
}

// A list still open after Save: a dialog holding it goes to the pause controller; the save fails.
std::string still_open(const SaveWatch& watch, double timeout) {
    if (watch.pause && watch.result) watch.pause->pause_if_live_dialog(*watch.result, watch.phase, watch.form_code);
    return fmt::format("Save invoked but tax screen still open after {:.1f}s", timeout);
}
}  // namespace

MaybeElement restore_grid_list_surface(const DrakeDesktop& desktop, const MaybeElement& menu,
                                       const MaybeElement& list_window, const std::optional<std::string>& grid_aid) {
    const auto active = active_or(menu, list_window);
    const auto active_hwnd = connection::get_hwnd(active);
    const auto list_hwnd = connection::get_hwnd(list_window);
    if (active_hwnd != 0 && active_hwnd == list_hwnd) {
        log.info("restore_grid_list_surface: already on the list window active='{}' (hwnd={}) \u2014 no grid probe needed",
                 masked_title(active), active_hwnd);
        return active;
    }
    if (_find_grid(active, grid_aid, GRID_SEARCH_DEPTH, /*fallback_walk=*/false)) {
        log.info("restore_grid_list_surface: grid already present on active='{}'", masked_title(active));
        return active;
    }
    log.info("restore_grid_list_surface: no grid on active='{}' (detail_hwnd={} list_hwnd={}) \u2014 closing detail to "
             "restore picker",
             masked_title(active), active_hwnd, list_hwnd);
    if (active_hwnd != 0 && list_hwnd != 0 && active_hwnd != list_hwnd) {
        if (!connection::post_escape(desktop, active_hwnd))
            log.debug("restore_grid_list_surface: ESC to detail hwnd={} was not posted", active_hwnd);
        else if (!connection::wait_for_window_closed(desktop, active_hwnd, DETAIL_CLOSE_TIMEOUT))
            log.warning("restore_grid_list_surface: detail hwnd={} still open after ESC", active_hwnd);
    }
    const auto after = active_or(menu, list_window);
    const bool grid_present = _find_grid(after, grid_aid, GRID_SEARCH_DEPTH, /*fallback_walk=*/false).has_value();
    log.info("restore_grid_list_surface: after close active='{}' grid_present={}", masked_title(after),
             grid_present ? "True" : "False");
    return after;
}

ListAnswer commit_grid_list(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& list_window,
                            const contracts::DesktopRecordListConfig& record_list, const SaveWatch& watch,
                            double timeout) {
    if (!record_list.save) return {false, "grid_detail requires save locator in control map"};
    const auto surface = restore_grid_list_surface(desktop, menu, list_window, locator_aid(record_list.grid));
    if (auto pressed = _invoke_locator(desktop, surface, *record_list.save); !pressed.ok) return pressed;
    switch (wait_for_list_closed(desktop, menu, connection::get_hwnd(list_window), timeout)) {
        case Closed::all: log.info("record_list: grid saved \u2014 all tax screens closed"); return {true, std::nullopt};
        case Closed::list: log.info("record_list: grid saved \u2014 list tax screen closed"); return {true, std::nullopt};
        case Closed::still_open: break;
    }
    log.warning("record_list: Save invoked but tax screen still open after {:.1f}s", timeout);
    return {false, still_open(watch, timeout)};
}

ActiveSaveAnswer commit_active_grid_list_if_present(const DrakeDesktop& desktop, const MaybeElement& menu,
                                                    const SaveWatch& watch, const std::string& save_aid,
                                                    double timeout) {
    MaybeElement window = connection::get_active_form(menu);
    if (!window) {
        const auto open = connection::list_tax_windows(menu);
        if (!open.empty()) window = open.back();
    }
    if (!window) return {true, std::nullopt, false};
    if (!_find_by_aid(window, save_aid, GRID_SEARCH_DEPTH)) return {true, std::nullopt, false};
    if (auto pressed = _invoke_locator(desktop, window, save_aid); !pressed.ok) return {false, pressed.error, true};
    switch (wait_for_list_closed(desktop, menu, connection::get_hwnd(window), timeout)) {
        case Closed::all:
            log.info("record_list: post-run grid save \u2014 all tax screens closed");
            return {true, std::nullopt, true};
        case Closed::list:
            log.info("record_list: post-run grid save \u2014 list tax screen closed");
            return {true, std::nullopt, true};
        case Closed::still_open: break;
    }
    log.warning("record_list: post-run Save invoked but tax screen still open after {:.1f}s", timeout);
    return {false, still_open(watch, timeout), true};
}

}  // namespace lumenook_desktop::automation::drake::record_list

#include "lumenook_desktop/automation/drake/return_close/closing.hpp"

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/return_close/calc_results.hpp"
#include "lumenook_desktop/automation/drake/return_close/uia.hpp"
#include "lumenook_desktop/automation/drake/return_close/unwind.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_close {

namespace {
const logging::Logger closing_log{"lumenook_desktop.automation.drake.return_close.closing"};

bool menu_gone(const MaybeElement& window, const MaybeElement& menu) {
    return !menu || !connection::element_alive(menu) || !connection::menu_screen_exists(window, menu);
}

// Drake's Exit, else WM_CLOSE to the Data Entry window; false with the reason when neither can start.
std::optional<CloseReturnResult> request_exit(const DrakeDesktop& desktop, const MaybeElement& window, const MaybeElement& menu) {
    auto exit = return_setup::uia::find(menu, connection::EXIT_RETURN_BUTTON_AID);
    if (!exit) exit = return_setup::uia::find(window, connection::EXIT_RETURN_BUTTON_AID);
    if (exit && activate(desktop, *exit)) {
        closing_log.info("return close: Exit pressed");
        return std::nullopt;
    }
    const auto hwnd = data_entry_window(desktop, menu, window);
    if (hwnd == 0 || !desktop.win32())
        return close_failure("Could not resolve the Data Entry window handle to close the return");
    closing_log.info("return close: no usable Exit control \u2014 posting WM_CLOSE to the Data Entry window");
    desktop.win32()->PostMessageW(hwnd, connection::WM_CLOSE, 0, 0);
    return std::nullopt;
}
}  // namespace

CloseReturnResult close_return_to_main(const DrakeDesktopPtr& desktop, MaybeElement window, MaybeElement menu,
                                       std::stop_token cancel) {
    namespace ru = return_setup::uia;
    if (cancel.stop_requested()) return close_failure("Run cancelled during return close");
    if (menu_gone(window, menu)) {
        if (connection::return_setup_available(window)) return close_success();
        return close_failure("Drake is not on Data Entry or the main shell");
    }
    if (auto unwound = _unwind_data_entry_subwindows(desktop, window, menu, cancel)) return *unwound;
    if (const auto connected = connection::connect_for_return_setup(*desktop); connected.ok) {
        window = connected.window;
        if (connected.menu) menu = connected.menu;
    }
    if (connection::return_setup_available(window) && menu_gone(window, menu)) return close_success();
    if (menu_gone(window, menu)) return close_failure("Drake left Data Entry before return exit could start");
    if (auto refused = request_exit(*desktop, window, menu)) return *refused;

    const double deadline = ru::now_seconds(*desktop) + CLOSE_RETURN_POLL_TIMEOUT;
    while (ru::now_seconds(*desktop) < deadline) {
        if (cancel.stop_requested()) return close_failure("Run cancelled during return close");
        const auto connected = connection::connect_for_return_setup(*desktop);
        if (connected.ok) {
            if (dismiss_calculation_results_if_present(*desktop) && connection::return_setup_available(connected.window)) {
                closing_log.info("return close: Drake is back at the Personal Client Manager");
                return close_success();
            }
        }
        ru::sleep_seconds(*desktop, CLOSE_RETURN_POLL_INTERVAL);
    }
    return close_failure(
        "Timed out waiting for Drake to return to the Personal Client Manager after closing the return");
}

CloseReturnResult unwind_to_client_manager(const DrakeDesktopPtr& desktop, std::stop_token cancel) {
    if (cancel.stop_requested()) return close_failure("Run cancelled during return unwind");
    const auto connected = connection::connect_for_return_setup(*desktop);
    if (!connected.ok)
        return close_failure(connected.error.empty() ? "Could not connect to Drake before return unwind" : connected.error);
    if (menu_gone(connected.window, connected.menu)) {
        if (connection::return_setup_available(connected.window)) return close_success();
        return close_failure("Drake is not on Data Entry or the Personal Client Manager");
    }
    if (auto unwound = _unwind_data_entry_subwindows(desktop, connected.window, connected.menu, cancel)) return *unwound;
    const auto again = connection::connect_for_return_setup(*desktop);
    if (!again.ok) return close_failure(again.error.empty() ? "Drake disconnected during return unwind" : again.error);
    return close_return_to_main(desktop, again.window, again.menu, cancel);
}

}  // namespace lumenook_desktop::automation::drake::return_close

#include "lumenook_desktop/automation/drake/return_close/unwind.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_close {

namespace {
const logging::Logger unwind_log{"lumenook_desktop.automation.drake.return_close.unwind"};
}

std::optional<CloseReturnResult> _unwind_data_entry_subwindows(const DrakeDesktopPtr& desktop, MaybeElement window,
                                                               MaybeElement menu, std::stop_token cancel) {
    namespace ru = return_setup::uia;
    const double deadline = ru::now_seconds(*desktop) + UNWIND_SUBWINDOW_TIMEOUT;
    while (ru::now_seconds(*desktop) < deadline) {
        if (cancel.stop_requested()) return close_failure("Run cancelled during return unwind");
        if (const auto connected = connection::connect_for_return_setup(*desktop); connected.ok) {
            window = connected.window;
            if (connected.menu) menu = connected.menu;
        }
        if (!menu || !connection::menu_screen_exists(window, menu) || !connection::element_alive(menu)) {
            if (connection::return_setup_available(window)) return close_success();
            return close_failure("Drake left Data Entry unexpectedly during return unwind");
        }
        if (const auto scan = dialogs::scan_for_blocking_dialog(desktop, window);
            scan.is_found() && scan.dialog->rule_id != UNKNOWN_MODAL_RULE_ID) {
            unwind_log.info("return close: Drake dialog rule={} holds the sub-windows", scan.dialog->rule_id);
            return close_failure("Cannot close return sub-windows \u2014 " + scan.dialog->label + ": " +
                                 scan.dialog->user_action);
        }
        const int pickers = surface::close_existing_forms_pickers(*desktop, *menu);
        connection::CloseFormsResult closed;
        try {
            closed = connection::close_all_forms(*desktop, menu);
        } catch (const std::exception& e) {
            unwind_log.debug("return close: closing the screens failed \u2014 {}", e.what());
            closed = connection::CloseFormsResult{.closed = false,
                                                  .remaining = static_cast<int>(connection::list_tax_windows(menu).size())};
        }
        const bool picker_left = surface::find_existing_forms_picker(*desktop, *menu, surface::DEFAULT_PICKER_TITLE,
                                                                     /*fast=*/false, /*win32_gate=*/true)
                                     .has_value();
        if (!picker_left && connection::list_tax_windows(menu).empty()) return std::nullopt;
        if (!closed.closed && pickers == 0)
            return close_failure(std::to_string(closed.remaining) + " form window(s) still open before closing return");
        ru::sleep_seconds(*desktop, CLOSE_RETURN_POLL_INTERVAL);
    }
    return close_failure("Timed out closing Drake sub-windows before exiting the return");
}

}  // namespace lumenook_desktop::automation::drake::return_close

#include "lumenook_desktop/automation/drake/return_setup/popups.hpp"

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger popups_log{"lumenook_desktop.automation.drake.return_setup.popups"};
}

bool clear_open_time_popup(const DrakeDesktopPtr& desktop, const Element& window, const MaybeElement& menu,
                           std::stop_token cancel) {
    if (connection::menu_screen_exists(window, menu)) return false;
    const auto scan = dialogs::scan_for_blocking_dialog(desktop, window);
    if (!scan.is_found() || !scan.dialog->auto_dismiss_button_name) return false;
    if (!dialogs::dismiss_informational_dialog(desktop, *scan.dialog, window)) return false;
    popups_log.info("return setup: continued Drake's open-time pop-up rule={}", scan.dialog->rule_id);
    uia::wait_until(*desktop, [&] { return connection::menu_screen_exists(window); }, connection::CONNECT_TIMEOUT, cancel);
    return true;
}

}  // namespace lumenook_desktop::automation::drake::return_setup

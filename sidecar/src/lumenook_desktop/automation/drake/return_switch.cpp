#include "lumenook_desktop/automation/drake/return_switch.hpp"

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/automation/drake/return_close/closing.hpp"
#include "lumenook_desktop/automation/drake/return_setup/entry.hpp"
#include "lumenook_desktop/automation/drake/return_setup/open_flow.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_switch {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_switch"};
}

return_setup::ReturnSetupResult switch_to_expected_return(const DrakeDesktopPtr& desktop,
                                                          const contracts::DesktopClientRef& client_ref,
                                                          const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                          std::stop_token cancel) {
    using return_setup::setup_failure;
    if (!desktop->has_win32()) return setup_failure(MSG_NOT_WINDOWS);
    if (cancel.stop_requested()) return setup_failure("Run cancelled before return switch");

    if (const auto unwound = return_close::unwind_to_client_manager(desktop, cancel); !unwound.success)
        return setup_failure(unwound.error_message);
    const auto connected = connection::connect_for_return_setup(*desktop);
    if (!connected.ok || !connected.window)
        return setup_failure(connected.error.empty() ? "Could not reconnect to Drake after closing the return" : connected.error);

    auto opened = return_setup::_run_open_create_flow(desktop, *connected.window, client_ref, create_return, cancel);
    if (!opened.success || opened.identity_confirm_required) return opened;

    const auto reconnected = connection::connect_for_return_setup(*desktop);
    if (!reconnected.ok || !reconnected.window)
        return setup_failure(reconnected.error.empty() ? return_setup::MSG_DISCONNECTED_AFTER_OPEN : reconnected.error);
    if (!connection::menu_screen_exists(reconnected.window, reconnected.menu))
        return setup_failure(
            "Return switch finished but Data Entry did not load. Open the client's return manually and try again.");
    log.info("return switch: the expected return is loading \u2014 checking its identity");
    return return_setup::_verify_open_return_identity(*desktop, client_ref, *reconnected.window, cancel);
}

}  // namespace lumenook_desktop::automation::drake::return_switch

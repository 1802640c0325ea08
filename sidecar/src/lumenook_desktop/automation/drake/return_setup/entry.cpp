#include "lumenook_desktop/automation/drake/return_setup/entry.hpp"

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/identity.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/automation/drake/return_setup/open_flow.hpp"
#include "lumenook_desktop/automation/drake/return_setup/popups.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger entry_log{"lumenook_desktop.automation.drake.return_setup.entry"};

connection::Connection timed_connect(const DrakeDesktop& desktop, const char* why) {
    const double start = uia::now_seconds(desktop);
    auto connected = connection::connect_for_return_setup(desktop);
    entry_log.info("return setup: {} took {:.2f}s", why, uia::now_seconds(desktop) - start);
    return connected;
}
}  // namespace

ReturnSetupResult _verify_open_return_identity(const DrakeDesktop& desktop, const contracts::DesktopClientRef& client_ref,
                                               const Element& window, std::stop_token cancel) {
    if (cancel.stop_requested()) return setup_failure("Run cancelled during identity check");
    const auto check = identity::verify_client_ref(desktop, window, client_ref);
    if (check.matches) {
        entry_log.info("return setup: identity verified in {}", title_for_log(check.detected_title));
        return ReturnSetupResult{.success = true, .detected_title = check.detected_title};
    }
    entry_log.warning("return setup: the open return does not carry the expected client's markers ({})",
                      title_for_log(check.detected_title));
    return ReturnSetupResult{.success = false,
                             .identity_confirm_required = true,
                             .pause_dialog = identity::build_identity_mismatch_dialog(client_ref, check.detected_title),
                             .detected_title = check.detected_title};
}

ReturnSetupResult ensure_return_open(const DrakeDesktopPtr& desktop, const contracts::DesktopClientRef& client_ref,
                                     const std::optional<contracts::DesktopCreateReturn>& create_return,
                                     std::stop_token cancel, const SetupHooks& hooks,
                                     const std::optional<connection::WindowPair>& supplied) {
    if (!desktop->has_win32()) return setup_failure(MSG_NOT_WINDOWS);
    if (cancel.stop_requested()) return setup_failure("Run cancelled before return setup");

    // A held pair is a hint: a resolved reference stays a value in this process, so only a read that
    // reaches Drake proves its window still lives.
    MaybeElement window;
    MaybeElement menu;
    if (supplied && supplied->window && connection::element_alive(supplied->window)) {
        window = supplied->window;
        menu = supplied->menu;
    } else {
        if (supplied && supplied->window) entry_log.debug("return setup: the supplied Drake window is gone \u2014 reconnecting");
        const auto connected = timed_connect(*desktop, "connect");
        if (!connected.ok || !connected.window)
            return setup_failure(connected.error.empty() ? MSG_NOT_CONNECTED : connected.error);
        window = connected.window;
        menu = connected.menu;
    }

    clear_open_time_popup(desktop, *window, menu, cancel);

    if (connection::menu_screen_exists(window, menu)) {
        auto verified = _verify_open_return_identity(*desktop, client_ref, *window, cancel);
        if (verified.success) verified.already_open = true;
        return verified;
    }

    auto opened = _run_open_create_flow(desktop, *window, client_ref, create_return, cancel, hooks);
    if (!opened.success || opened.identity_confirm_required) return opened;

    const auto reconnected = timed_connect(*desktop, "reconnect after Open/Create");
    if (!reconnected.ok || !reconnected.window)
        return setup_failure(reconnected.error.empty() ? MSG_DISCONNECTED_AFTER_OPEN : reconnected.error);
    if (!connection::menu_screen_exists(reconnected.window, reconnected.menu))
        return setup_failure(
            "Return setup finished but Data Entry did not load. Open the client's return manually and try again.");
    auto verified = _verify_open_return_identity(*desktop, client_ref, *reconnected.window, cancel);
    if (verified.success) verified.refreshed_connection = std::make_pair(reconnected.window, reconnected.menu);
    return verified;
}

}  // namespace lumenook_desktop::automation::drake::return_setup

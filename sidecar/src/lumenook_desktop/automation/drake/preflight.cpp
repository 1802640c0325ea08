#include "lumenook_desktop/automation/drake/preflight.hpp"

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger preflight_log{"lumenook_desktop.automation.drake.preflight"};

Readiness not_ready(std::string message, bool drake_open, bool process_running) {
    return Readiness{.ready = false, .drake_open = drake_open, .message = std::move(message),
                     .process_running = process_running};
}

// Whether Drake runs above this process's integrity level. A token that may not be read belongs to a
// process above us; a level that cannot be told otherwise is no reason to refuse.
bool drake_elevated(platform::sys::Api& sys, ProcessId drake_pid) {
    const auto own = sys.GetProcessIntegrityLevel(sys.GetCurrentProcessId());
    const auto drake = sys.GetProcessIntegrityLevel(drake_pid);
    if (!drake) return drake.error() == platform::sys::ERROR_ACCESS_DENIED;
    return own && *drake > *own;
}

// No Data Entry menu and a disabled Open/Create: a modal over Drake, or Drake stuck.
Readiness shell_hung_answer(const DrakeDesktopPtr& desktop, const MaybeElement& window) {
    const auto scan = dialogs::scan_for_blocking_dialog(desktop, window);
    if (scan.is_unknown()) {
        preflight_log.info("check_drake_ready: the dialog scan did not complete \u2014 not calling Drake stuck");
        return not_ready(MSG_PREFLIGHT_TIMED_OUT, true, true);
    }
    if (!scan.is_found()) {
        preflight_log.debug("check_drake_ready: Drake main shell controls disabled");
        return not_ready(connection::MSG_MAIN_SHELL_HUNG, true, true);
    }
    const auto& dialog = *scan.dialog;
    if (dialog.rule_id == dialogs::REMINDERS_ON_OPEN_RULE.id) {
        preflight_log.info("check_drake_ready: return waiting behind Drake's reminders");
        return Readiness{.ready = true, .drake_open = true, .return_open = true,
                         .message = connection::MSG_REMINDERS_WAITING, .process_running = true};
    }
    preflight_log.info("check_drake_ready: Drake window open rule={}", dialog.rule_id);
    return not_ready(connection::msg_dialog_open(dialog.title.empty() ? dialog.label : dialog.title), true, true);
}
}  // namespace

Readiness check_drake_ready(const DrakeDesktopPtr& desktop) {
    if (!desktop->has_win32()) return not_ready(MSG_NOT_WINDOWS, false, false);
    preflight_log.info("check_drake_ready: starting Drake readiness check");
    const auto drake_pid = dialogs::find_drake_process_id(dialogs::enumerate_top_level_windows(desktop->win32()));
    const bool process_running = drake_pid.has_value();
    if (!desktop->has_uia()) return not_ready(MSG_UIA_UNAVAILABLE, false, false);
    if (drake_pid && desktop->sys() && drake_elevated(*desktop->sys(), *drake_pid)) {
        preflight_log.warning("check_drake_ready: Drake (pid {}) runs at a higher integrity level than the sidecar",
                              *drake_pid);
        return not_ready(MSG_DRAKE_ELEVATED, false, true);
    }

    const auto connection = connection::connect_and_classify_drake(*desktop, connection::PREFLIGHT_CONNECT_TIMEOUT);
    if (!connection.ok || !connection.window) {
        preflight_log.debug("check_drake_ready: Drake not connected \u2014 {}", connection.error);
        return not_ready(process_running ? MSG_DRAKE_NOT_REACHABLE : connection.error, false, process_running);
    }
    switch (connection.state) {
        case connection::DrakeState::return_open:
            preflight_log.debug("check_drake_ready: return loaded in Data Entry");
            return Readiness{.ready = true, .drake_open = true, .return_open = true, .message = MSG_READY,
                             .process_running = true};
        case connection::DrakeState::setup_available:
            preflight_log.debug("check_drake_ready: main window ready for return setup");
            return Readiness{.ready = true, .drake_open = true, .message = MSG_SETUP_AVAILABLE,
                             .setup_available = true, .process_running = true};
        case connection::DrakeState::shell_hung: return shell_hung_answer(desktop, connection.window);
        case connection::DrakeState::unrecognized: break;
    }
    // A connect answers success only with a recognised window.
    return not_ready(connection::MSG_DRAKE_UNRECOGNIZED, true, true);
}

}  // namespace lumenook_desktop::automation::drake

#include <exception>

#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/automation/drake/return_setup/pauses.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger pauses_log{"lumenook_desktop.automation.drake.return_setup.pauses"};

ReturnSetupResult pause_result(const dialogs::BlockingDialog& dialog, const char* how) {
    return ReturnSetupResult{.success = false,
                             .error_message = std::string("Return setup ") + how + " Drake dialog (" + dialog.rule_id +
                                              "). " + dialog.user_action,
                             .user_pause_required = true,
                             .pause_dialog = dialog};
}
}  // namespace

void narrate(const SetupHooks& hooks, const std::string& text) {
    if (!hooks.on_detail) return;
    try {
        hooks.on_detail(text);
    } catch (const std::exception& e) {
        pauses_log.debug("return setup: narration sink failed \u2014 {}", e.what());
    }
}

std::optional<dialogs::BlockingDialog> latched_dialog(const SetupHooks& hooks) {
    if (!hooks.pause_dialog_if_any) return std::nullopt;
    try {
        return hooks.pause_dialog_if_any();
    } catch (const std::exception& e) {
        pauses_log.debug("return setup: pause provider failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

ReturnSetupResult setup_failure(std::string message) {
    return ReturnSetupResult{.success = false, .error_message = std::move(message)};
}

ReturnSetupResult watcher_pause_result(const dialogs::BlockingDialog& dialog) {
    return pause_result(dialog, "paused for");
}

ReturnSetupResult blocked_pause_result(const dialogs::BlockingDialog& dialog) { return pause_result(dialog, "blocked by"); }

std::optional<ReturnSetupResult> watcher_pause(const SetupHooks& hooks) {
    if (auto dialog = latched_dialog(hooks)) {
        pauses_log.info("return setup: paused for the watcher's dialog rule={}", dialog->rule_id);
        return watcher_pause_result(*dialog);
    }
    return std::nullopt;
}

namespace {
std::optional<dialogs::BlockingDialog> uncleared(const DrakeDesktopPtr& desktop, const MaybeElement& window,
                                                 const dialogs::DialogScan& scan) {
    if (!scan.is_found()) return std::nullopt;
    if (dialogs::dismiss_informational_dialog(desktop, *scan.dialog, window)) {
        pauses_log.info("return setup: cleared Drake dialog rule={}", scan.dialog->rule_id);
        return std::nullopt;
    }
    return scan.dialog;
}
}  // namespace

std::optional<dialogs::BlockingDialog> scan_uncleared_dialog(const DrakeDesktopPtr& desktop, const MaybeElement& window) {
    return uncleared(desktop, window, dialogs::scan_for_blocking_dialog(desktop, window));
}

std::optional<dialogs::BlockingDialog> scan_uncleared_dialog_or_unanswered(const DrakeDesktopPtr& desktop,
                                                                           const MaybeElement& window) {
    const auto scan = dialogs::scan_until_answered(
        [&](double budget) { return dialogs::scan_for_blocking_dialog(desktop, window, budget); });
    if (scan.is_unknown()) return dialogs::scan_unanswered_dialog();
    return uncleared(desktop, window, scan);
}

}  // namespace lumenook_desktop::automation::drake::return_setup

#include "lumenook_desktop/automation/drake/return_setup/creation.hpp"

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/return_setup/pauses.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger creation_log{"lumenook_desktop.automation.drake.return_setup.creation"};

ReturnSetupResult stalled(std::string message) {
    return ReturnSetupResult{.success = false,
                             .error_message = std::move(message),
                             .user_pause_required = true,
                             .pause_dialog = dialogs::build_new_return_setup_stalled_dialog()};
}
}  // namespace

std::optional<ReturnSetupResult> _create_new_return_from_prompt(const DrakeDesktopPtr& desktop, const Element& window,
                                                                const Element& prompt,
                                                                const contracts::DesktopCreateReturn& payload,
                                                                std::stop_token cancel, const SetupHooks& hooks) {
    const auto yes = uia::find(prompt, MISSING_RETURN_YES_AID);
    if (!yes) return setup_failure("Missing-return prompt appeared but Yes button was not found.");
    if (cancel.stop_requested()) return setup_failure("Run cancelled at missing-return prompt");
    const auto modal_up = [&] { return uia::find_top_level(*desktop, window, NEW_RETURN_WINDOW_AID, /*fast=*/true).has_value(); };
    if (!uia::invoke_with_landing(*desktop, *yes, modal_up)) return setup_failure("Failed to invoke missing-return Yes button.");
    const auto modal = uia::wait_for(*desktop, window, NEW_RETURN_WINDOW_AID, connection::CONNECT_TIMEOUT, cancel);
    if (!modal)
        return setup_failure("New Return modal did not appear after confirming create (CreateReturnWindow_Window).");
    return _fill_new_return_modal(desktop, window, *modal, payload, cancel, hooks);
}

std::optional<ReturnSetupResult> _fill_new_return_modal(const DrakeDesktopPtr& desktop, const Element& window,
                                                        const Element& modal,
                                                        const contracts::DesktopCreateReturn& payload,
                                                        std::stop_token cancel, const SetupHooks& hooks) {
    const auto first = uia::find(modal, NEW_RETURN_FIRST_NAME_AID);
    const auto last = uia::find(modal, NEW_RETURN_LAST_NAME_AID);
    const auto ok = uia::find(modal, NEW_RETURN_OK_AID);
    if (!first || !last || !ok) return setup_failure("New Return modal is missing required name or OK controls.");
    if (cancel.stop_requested()) return setup_failure("Run cancelled before New Return entry");

    // Only some configurations show the verification box; an absent or inactive one is never waited for.
    if (const auto verification = uia::find(modal, NEW_RETURN_SSN_ENTRY_AID, /*fast=*/true);
        verification && uia::is_actionable(verification)) {
        if (!uia::set_and_verify(*desktop, *verification, payload.ssn))
            return stalled("Failed to write SSN verification in New Return modal.");
    }
    if (auto paused = watcher_pause(hooks)) return paused;

    if (!uia::set_and_verify(*desktop, *first, payload.first_name))
        return setup_failure("Failed to write first name in New Return modal.");
    if (payload.middle_initial && !payload.middle_initial->empty())
        if (const auto middle = uia::find(modal, NEW_RETURN_MIDDLE_INITIAL_AID, /*fast=*/true))
            uia::set_and_verify(*desktop, *middle, *payload.middle_initial);
    if (!uia::set_and_verify(*desktop, *last, payload.last_name))
        return setup_failure("Failed to write last name in New Return modal.");
    if (auto paused = watcher_pause(hooks)) return paused;

    const bool enabled =
        uia::wait_until(*desktop, [&] { return uia::is_enabled(ok); }, connection::CONNECT_TIMEOUT, cancel, hooks);
    if (!enabled) {
        if (auto paused = watcher_pause(hooks)) return paused;
        if (const auto dialog = scan_uncleared_dialog(desktop, window); dialog && dialog->rule_id != "unknown_modal")
            return blocked_pause_result(*dialog);
        if (cancel.stop_requested()) return setup_failure("Run cancelled before New Return OK");
        creation_log.warning("return setup: New Return OK stayed disabled");
        return stalled(
            "New Return OK stayed disabled after entering required New Return fields (SSN verification when enabled, "
            "then first and last name).");
    }
    if (cancel.stop_requested()) return setup_failure("Run cancelled before New Return OK");
    const auto landed = [&] {
        return connection::menu_screen_exists(window) ||
               !uia::find_top_level(*desktop, window, NEW_RETURN_WINDOW_AID, /*fast=*/true);
    };
    if (!uia::invoke_with_landing(*desktop, *ok, landed)) return setup_failure("Failed to invoke New Return OK button.");
    creation_log.info("return setup: New Return submitted");
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::return_setup

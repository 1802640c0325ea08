#include "lumenook_desktop/automation/drake/return_setup/open_flow.hpp"

#include <algorithm>
#include <cctype>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/return_setup/creation.hpp"
#include "lumenook_desktop/automation/drake/return_setup/pauses.hpp"
#include "lumenook_desktop/automation/drake/return_setup/prior_year_prompts.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger open_flow_log{"lumenook_desktop.automation.drake.return_setup.open_flow"};

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}
}  // namespace

std::vector<std::string> missing_setup_fields(const std::optional<contracts::DesktopCreateReturn>& create_return) {
    if (!create_return) return {"SSN", "first name", "last name"};
    std::vector<std::string> missing;
    if (blank(create_return->ssn)) missing.emplace_back("SSN");
    if (blank(create_return->first_name)) missing.emplace_back("first name");
    if (blank(create_return->last_name)) missing.emplace_back("last name");
    return missing;
}

ReturnSetupResult _run_open_create_flow(const DrakeDesktopPtr& desktop, const Element& window,
                                        const contracts::DesktopClientRef&,
                                        const std::optional<contracts::DesktopCreateReturn>& create_return,
                                        std::stop_token cancel, const SetupHooks& hooks) {
    if (auto paused = watcher_pause(hooks)) return *paused;
    if (cancel.stop_requested()) return setup_failure("Run cancelled before Open/Create");

    if (const auto missing = missing_setup_fields(create_return); !missing.empty())
        return setup_failure("Drake has no return loaded and the client profile is missing required setup data: " +
                             joined(missing) + ". Add the missing profile fields or open the return manually.");
    const auto& payload = *create_return;

    if (!connection::return_setup_available(window)) {
        if (connection::main_shell_controls_disabled(window)) return setup_failure(connection::MSG_MAIN_SHELL_HUNG);
        return setup_failure(
            "Lumenook could not find Drake's main window or an open return. Bring Drake to its main window, or open "
            "the client's return in Data Entry, then start the run again.");
    }
    if (const auto dialog = scan_uncleared_dialog_or_unanswered(desktop, window)) return blocked_pause_result(*dialog);

    narrate(hooks, DETAIL_OPENING_RETURN);
    const auto open_create = uia::find(window, connection::FILE_OPEN_BUTTON_AID);
    if (!open_create) return setup_failure("Could not find Drake Open/Create button (MainWindow_ButtonFileOpen).");
    if (cancel.stop_requested()) return setup_failure("Run cancelled before Open/Create");

    const auto dialog_up = [&] {
        return ein_name_prompt_up(*desktop) ||
               uia::find_top_level(*desktop, window, OPEN_CREATE_WINDOW_AID, /*fast=*/true).has_value();
    };
    if (!uia::invoke_with_landing(*desktop, *open_create, dialog_up))
        return setup_failure("Failed to invoke Drake Open/Create button.");

    const auto dialog = uia::wait_for(*desktop, window, OPEN_CREATE_WINDOW_AID, connection::CONNECT_TIMEOUT, cancel,
                                      [&] { answer_ein_name_prompt(*desktop); });
    if (!dialog) return setup_failure("Open/Create modal did not appear (FileOpenCreateWindow_Window).");

    auto ssn_box = uia::find(*dialog, OPEN_CREATE_SSN_AID);
    if (!ssn_box) ssn_box = uia::find(window, OPEN_CREATE_SSN_AID);
    if (!ssn_box) return setup_failure("Could not find SSN input in Open/Create modal.");
    if (cancel.stop_requested()) return setup_failure("Run cancelled before entering SSN");

    narrate(hooks, DETAIL_LOOKING_UP_CLIENT);
    if (!uia::set_and_verify(*desktop, *ssn_box, payload.ssn)) return setup_failure("Failed to write SSN into Open/Create modal.");

    const auto ok = uia::wait_for(*desktop, *dialog, OPEN_CREATE_OK_AID, connection::CONNECT_TIMEOUT, cancel);
    if (!ok) return setup_failure("Could not find Open/Create OK button.");
    if (cancel.stop_requested()) return setup_failure("Run cancelled before confirming SSN");

    const auto moved_on = [&] {
        return uia::find_top_level(*desktop, window, MISSING_RETURN_WINDOW_AID, /*fast=*/true).has_value() ||
               uia::find_top_level(*desktop, window, NEW_RETURN_WINDOW_AID, /*fast=*/true).has_value() ||
               connection::menu_screen_exists(window);
    };
    if (!uia::invoke_with_landing(*desktop, *ok, moved_on)) return setup_failure("Failed to invoke Open/Create OK button.");

    if (auto ended = _wait_after_open_create_ok(desktop, window, payload, cancel, hooks)) return *ended;
    if (connection::menu_screen_exists(window)) return ReturnSetupResult{.success = true};
    return setup_failure(
        "Open/Create finished on an unrecognized Drake surface. If Drake opened an existing-return picker, select the "
        "return manually and inspect the remaining UIA branch before retrying.");
}

std::optional<ReturnSetupResult> _wait_after_open_create_ok(const DrakeDesktopPtr& desktop, const Element& window,
                                                            const contracts::DesktopCreateReturn& payload,
                                                            std::stop_token cancel, const SetupHooks& hooks) {
    narrate(hooks, DETAIL_WAITING_FOR_RETURN);
    const double start = uia::now_seconds(*desktop);
    const double deadline = start + connection::SETUP_POLL_TIMEOUT;
    int checks = 0;
    int unknown_sightings = 0;
    double next_check = start;
    bool create_submitted = false;

    while (uia::now_seconds(*desktop) < deadline) {
        if (auto paused = watcher_pause(hooks)) return paused;
        if (cancel.stop_requested()) return setup_failure("Run cancelled during return setup");
        if (answer_update_options(*desktop)) narrate(hooks, DETAIL_CARRYING_FORWARD);
        if (connection::menu_screen_exists(window)) {
            open_flow_log.info("return setup: Data Entry loaded after {:.2f}s ({} expensive checks)",
                               uia::now_seconds(*desktop) - start, checks);
            return std::nullopt;
        }
        if (uia::now_seconds(*desktop) < next_check) {
            uia::sleep_seconds(*desktop, POLL_INTERVAL);
            continue;
        }
        ++checks;
        // Deep on the first and every second check (1, 2, 4, 6, ...).
        const bool deep = !hooks.check_cadence || checks == 1 || checks % _FULL_LOOKUP_EVERY_N_CHECKS == 0;

        if (const auto prompt = uia::find_top_level(*desktop, window, MISSING_RETURN_WINDOW_AID, !deep, hooks.sweep_gate)) {
            const auto message = lower(uia::read_text(uia::find(*prompt, MISSING_RETURN_MESSAGE_AID)));
            if (message.find("does not exist") != std::string::npos &&
                message.find("create a new return") != std::string::npos) {
                create_submitted = true;
                narrate(hooks, DETAIL_CREATING_RETURN);
                if (auto ended = _create_new_return_from_prompt(desktop, window, *prompt, payload, cancel, hooks))
                    return ended;
                if (connection::menu_screen_exists(window)) return std::nullopt;
            }
        }
        if (!create_submitted) {
            if (const auto modal = uia::find_top_level(*desktop, window, NEW_RETURN_WINDOW_AID, !deep, hooks.sweep_gate)) {
                create_submitted = true;
                narrate(hooks, DETAIL_CREATING_RETURN);
                if (auto ended = _fill_new_return_modal(desktop, window, *modal, payload, cancel, hooks)) return ended;
                if (connection::menu_screen_exists(window)) return std::nullopt;
            }
        }
        if (const auto dialog = scan_uncleared_dialog(desktop, window)) {
            if (dialog->rule_id != "unknown_modal") return blocked_pause_result(*dialog);
            ++unknown_sightings;
            open_flow_log.info("return setup: unrecognised Drake window {} (sighting {})", title_for_log(dialog->title),
                               unknown_sightings);
            if (unknown_sightings >= UNKNOWN_MODAL_PAUSE_CHECKS) return blocked_pause_result(*dialog);
        } else {
            unknown_sightings = 0;
        }
        next_check = uia::now_seconds(*desktop) + (hooks.check_cadence ? FULL_CHECK_INTERVAL : 0.0);
        uia::sleep_seconds(*desktop, POLL_INTERVAL);
    }
    return setup_failure("Timed out waiting for Drake to open Data Entry after Open/Create.");
}

}  // namespace lumenook_desktop::automation::drake::return_setup

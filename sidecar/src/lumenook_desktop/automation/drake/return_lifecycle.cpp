#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"

#include "lumenook_desktop/automation/drake/identity.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_lifecycle {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_lifecycle"};
}  // namespace

std::string not_available(const std::string& operation) { return "'" + operation + "' is not available in this build"; }

adapters::ReturnSetupResult ensure_return_open(DrakeSession& session, const FormRunContext&,
                                               const contracts::DesktopClientRef& client,
                                               const std::optional<contracts::DesktopCreateReturn>&, std::stop_token,
                                               const adapters::Narration& narrate) {
    if (narrate) narrate("checking the open return");
    const auto connected = session.connect_and_verify(client, /*verify_identity=*/false);
    if (!connected.ok) return {.success = false, .error_message = connected.message};
    const auto check = identity::verify_client_ref(*session.desktop(), session.window(), client);
    if (!check.matches) {
        log.warning("ensure_return_open: the open return is not the expected client's");
        return {.success = false,
                .identity_confirm_required = true,
                .pause_dialog = identity::build_identity_mismatch_dialog(client, check.detected_title),
                .detected_title = check.detected_title};
    }
    session.set_identity_confirmed(true);
    log.info("ensure_return_open: the client's return is already open");
    return {.success = true, .detected_title = check.detected_title, .already_open = true};
}

adapters::ReturnSetupResult switch_to_expected_return(DrakeSession&, const FormRunContext&,
                                                      const contracts::DesktopClientRef&,
                                                      const std::optional<contracts::DesktopCreateReturn>&,
                                                      std::stop_token) {
    return {.success = false, .error_message = not_available("switch_to_expected_return")};
}

FormResult close_return_to_main(DrakeSession&, const FormRunContext&, std::stop_token) {
    FormResult result;
    result.add_error(not_available("close_return_to_main"), /*is_retryable=*/false);
    return result;
}

adapters::CheckResult navigate_to_screen(DrakeSession&, const FormRunContext&, const contracts::DesktopScreen&,
                                         long long) {
    return {false, not_available("navigate_to_screen")};
}

adapters::CheckResult capture_form_1040_pdf(DrakeSession&, const FormRunContext&, const std::filesystem::path&,
                                            const adapters::Narration&) {
    return {false, not_available("capture_form_1040_pdf")};
}

bool close_view_print_if_open(const FormRunContext&, const Element&) { return false; }

}  // namespace lumenook_desktop::automation::drake::return_lifecycle

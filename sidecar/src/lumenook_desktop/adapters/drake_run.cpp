#include "lumenook_desktop/adapters/drake_run.hpp"

#include "lumenook_desktop/adapters.hpp"

namespace lumenook_desktop::adapters {

CheckResult DrakeRunOperations::connect_and_verify(const server::contracts::DesktopClientRef&, bool) {
    return {false, "This adapter cannot connect to Drake for a run."};
}

automation::drake::FormResult DrakeRunOperations::execute_form(const server::contracts::DesktopFormResponse&,
                                                               std::stop_token, const Narration&) {
    automation::drake::FormResult result;
    result.add_error("This adapter cannot fill Drake forms.", /*is_retryable=*/false);
    return result;
}

}  // namespace lumenook_desktop::adapters

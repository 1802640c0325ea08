#pragma once
// Drake's Open/Create dialog and what follows its OK. Drake decides between opening and creating: the
// SSN always goes into Open/Create and OK is pressed; a return is created only when Drake answers that
// it does not exist (its missing-return prompt) or shows its New Return modal.
//
// After OK the wait runs on two clocks: Data Entry is tested every POLL_INTERVAL, and only that test
// ends the wait in success; the prompt lookup, the New Return lookup and the dialog scan cost seconds on
// a busy Drake, so they run at most every FULL_CHECK_INTERVAL, deep on the first and every second of
// those checks. An unrecognised modal pauses only at its third consecutive sighting (a Drake window
// that comes and goes while a return loads is not worth a pause); a recognised one at once.
// Threading: the operation's worker thread.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

// Success means only that Data Entry is up under `window`: no reconnect and no identity check.
ReturnSetupResult _run_open_create_flow(const DrakeDesktopPtr& desktop, const Element& window,
                                        const contracts::DesktopClientRef& client_ref,
                                        const std::optional<contracts::DesktopCreateReturn>& create_return,
                                        std::stop_token cancel, const SetupHooks& hooks = {});
// Nothing when Data Entry loaded; else the result that ends the flow.
std::optional<ReturnSetupResult> _wait_after_open_create_ok(const DrakeDesktopPtr& desktop, const Element& window,
                                                            const contracts::DesktopCreateReturn& payload,
                                                            std::stop_token cancel, const SetupHooks& hooks);
// "SSN", "first name", "last name" as far as the payload lacks them (all three without one).
std::vector<std::string> missing_setup_fields(const std::optional<contracts::DesktopCreateReturn>& create_return);

}  // namespace lumenook_desktop::automation::drake::return_setup

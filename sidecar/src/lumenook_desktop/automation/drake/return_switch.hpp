#pragma once
// Switching Drake from a wrong return to the expected client's: unwind whatever is open, however many
// screens are stacked on it, to the Personal Client Manager, then open or create the expected return
// through return setup's Open/Create flow and check its identity. Unlike return setup's entry, the
// switch does not look for an open-time pop-up, and it answers no `refreshed_connection` (its adapter
// entry reconnects itself).
// Threading: blocks the operation's worker thread for up to about a minute.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::return_switch {

return_setup::ReturnSetupResult switch_to_expected_return(const DrakeDesktopPtr& desktop,
                                                          const contracts::DesktopClientRef& client_ref,
                                                          const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                          std::stop_token cancel);

}  // namespace lumenook_desktop::automation::drake::return_switch

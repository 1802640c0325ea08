#pragma once
// The Drake adapter's return operations: each connects, runs return setup, the switch or the close,
// and writes the outcome into the session (the window and menu pair, `identity_confirmed`). Only the
// switch clears the confirmation; only the close drops the menu. The adapter entry's one
// `focus_drake_window` (setup and switch) brings Drake forward for the preparer, beside the run's
// `restore_focus` at its end.
// Threading: the operation's worker thread.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::return_lifecycle {

adapters::ReturnSetupResult ensure_return_open(DrakeSession& session, const FormRunContext& ctx,
                                               const contracts::DesktopClientRef& client_ref,
                                               const std::optional<contracts::DesktopCreateReturn>& create_return,
                                               std::stop_token cancel, const adapters::Narration& on_detail = {});
adapters::ReturnSetupResult switch_to_expected_return(DrakeSession& session, const FormRunContext& ctx,
                                                      const contracts::DesktopClientRef& client_ref,
                                                      const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                      std::stop_token cancel);
// Review navigation: shows one screen of the open return and, on a list screen, opens record
// `instance_index` (from 0). Clears a View/Print window and every open screen first; writes nothing.
// Raises `StaleMenuError` from the close or the navigation.
adapters::CheckResult navigate_to_screen(DrakeSession& session, const FormRunContext& ctx,
                                         const contracts::DesktopScreen& screen, long long instance_index);
// Empty on success and when there is nothing to close; a failure is always a pause ("post_run_close").
FormResult close_return_to_main(DrakeSession& session, const FormRunContext& ctx, std::stop_token cancel);
// Closes Drake's View/Print window when it covers Data Entry; true when one was closed. This build
// has no View/Print automation yet and never finds one open.
bool close_view_print_if_open(const FormRunContext& ctx, const Element& menu);

}  // namespace lumenook_desktop::automation::drake::return_lifecycle

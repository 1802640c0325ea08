#pragma once
// The Drake adapter's return operations: each connects, runs return setup, the switch or the close,
// and writes the outcome into the session (the window and menu pair, `identity_confirmed`). Only the
// switch clears the confirmation; only the close drops the menu. The adapter entry's one
// `focus_drake_window` (setup and switch) brings Drake forward for the preparer, beside the run's
// `restore_focus` at its end.
// Threading: the operation's worker thread.
#include <filesystem>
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
// Prints the open return's Form 1040 to `output` through View/Print; the message is the print's.
adapters::CheckResult capture_form_1040_pdf(DrakeSession& session, const FormRunContext& ctx,
                                            const std::filesystem::path& output, const adapters::Narration& steps);
// Closes Drake's View/Print window when it covers Data Entry (Ctrl+V in Drake opens it); true when one
// was open and its Exit button was clicked.
bool close_view_print_if_open(const FormRunContext& ctx, const Element& menu);

}  // namespace lumenook_desktop::automation::drake::return_lifecycle

#pragma once
// Which return is open in Drake: opening it, switching to the expected one, closing it to the client
// manager, showing a screen of it, printing its Form 1040, and the View/Print window that can cover
// Data Entry. The adapter forwards its lifecycle operations here, the DrakeSession and the run context
// first, every argument of its own unchanged, and returns the answer unchanged.
//
// This build's lifecycle accepts the return the preparer already has open for the client and does
// nothing else: `ensure_return_open` connects, checks the open return's identity and answers
// `already_open`; View/Print is never found open; every other operation answers "'<operation>' is not
// available in this build". Opening, creating and switching returns come with the full lifecycle.
//
// Threading: the run's automation thread (or a single operation's worker).
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"

namespace lumenook_desktop::automation::drake::return_lifecycle {

// "'<operation>' is not available in this build".
std::string not_available(const std::string& operation);

adapters::ReturnSetupResult ensure_return_open(DrakeSession& session, const FormRunContext& context,
                                               const contracts::DesktopClientRef& client,
                                               const std::optional<contracts::DesktopCreateReturn>& create_return,
                                               std::stop_token cancel, const adapters::Narration& narrate);
adapters::ReturnSetupResult switch_to_expected_return(DrakeSession& session, const FormRunContext& context,
                                                      const contracts::DesktopClientRef& client,
                                                      const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                      std::stop_token cancel);
FormResult close_return_to_main(DrakeSession& session, const FormRunContext& context, std::stop_token cancel);
adapters::CheckResult navigate_to_screen(DrakeSession& session, const FormRunContext& context,
                                         const contracts::DesktopScreen& screen, long long instance_index);
adapters::CheckResult capture_form_1040_pdf(DrakeSession& session, const FormRunContext& context,
                                            const std::filesystem::path& output, const adapters::Narration& steps);
// Closes Drake's View/Print window when it covers Data Entry; true when one was closed.
bool close_view_print_if_open(const FormRunContext& context, const Element& menu);

}  // namespace lumenook_desktop::automation::drake::return_lifecycle

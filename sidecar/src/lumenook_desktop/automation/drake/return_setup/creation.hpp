#pragma once
// The create path of return setup: Drake has no return for the SSN and says so with its missing-return
// prompt (answered Yes), or shows its New Return modal directly; the modal is filled from the payload
// (the SSN/EIN verification box only when this Drake shows it and it is actionable, then the names)
// and its OK pressed once it is enabled. Nothing is ever cancelled or closed on a failure: a half-filled
// modal stays on screen for the preparer.
// Threading: the operation's worker thread.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

// Nothing when OK was pressed and the wait after Open/Create goes on; else the result ending it.
std::optional<ReturnSetupResult> _create_new_return_from_prompt(const DrakeDesktopPtr& desktop, const Element& window,
                                                                const Element& prompt,
                                                                const contracts::DesktopCreateReturn& payload,
                                                                std::stop_token cancel, const SetupHooks& hooks);
std::optional<ReturnSetupResult> _fill_new_return_modal(const DrakeDesktopPtr& desktop, const Element& window,
                                                        const Element& modal,
                                                        const contracts::DesktopCreateReturn& payload,
                                                        std::stop_token cancel, const SetupHooks& hooks);

}  // namespace lumenook_desktop::automation::drake::return_setup

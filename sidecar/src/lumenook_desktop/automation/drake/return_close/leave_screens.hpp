#pragma once
// Leaving the screens of a just-opened return while the return stays open: a newly created return
// comes up on its first screen, and leaving that screen makes Drake ask for the required e-file
// fields. That prompt, and no other dialog, is answered with Cancel, which leaves the screen without
// entering anything.
// Threading: the operation's worker thread.
#include <optional>
#include <stop_token>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::return_close {

// Nothing when the Data Entry menu is clear, else why not; up to MAX_PROMPTS + 1 attempts.
std::optional<std::string> leave_open_screens(const DrakeDesktopPtr& desktop, const MaybeElement& window,
                                              const MaybeElement& menu, std::stop_token cancel);
// Cancel on the prompt; a posted IDCANCEL when the press left it up.
void _cancel_required_fields_prompt(const DrakeDesktopPtr& desktop, const dialogs::BlockingDialog& prompt);

}  // namespace lumenook_desktop::automation::drake::return_close

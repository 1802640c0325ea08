#pragma once
// The pause results of return setup: a dialog the watcher latched, or one a scan found that nothing
// cleared. Either is resumable: the caller shows the dialog and calls the setup again after Resume.
// Threading: the operation's worker thread.
#include <optional>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

// "Return setup paused for Drake dialog (<rule>). <user action>"
ReturnSetupResult watcher_pause_result(const dialogs::BlockingDialog& dialog);
// "Return setup blocked by Drake dialog (<rule>). <user action>"
ReturnSetupResult blocked_pause_result(const dialogs::BlockingDialog& dialog);
// The watcher pause when the provider has a dialog latched, else nothing.
std::optional<ReturnSetupResult> watcher_pause(const SetupHooks& hooks);
// One dialog scan from `window`: the dialog found that the informational dismissal did not clear, or
// nothing (none found, the Reminders continued, or a scan that could not look).
std::optional<dialogs::BlockingDialog> scan_uncleared_dialog(const DrakeDesktopPtr& desktop, const MaybeElement& window);
// The same for a gate that must know before it presses: the scan is tried again with a growing budget,
// and a Drake that still does not answer gives the unanswered check's dialog.
std::optional<dialogs::BlockingDialog> scan_uncleared_dialog_or_unanswered(const DrakeDesktopPtr& desktop,
                                                                           const MaybeElement& window);

}  // namespace lumenook_desktop::automation::drake::return_setup

#pragma once
// The only two presses the sidecar makes on a blocking dialog by rule, each of narrow reach:
//   - `dismiss_dialog_to_exit`: the exit button a rule declares (`cleanup_dismiss_auto_id`: Cancel
//     "2" on the required-fields prompt, which leaves the screen keeping what was typed), for
//     post-run clean-up's sanctioned exit and for leaving Drake's screens; a prompt is pressed only
//     when its child windows show the rule's sentence, so a Cancel never hits an unrelated prompt;
//   - `dismiss_informational_dialog`: the acknowledge button of a dialog that asks for no decision
//     (`auto_dismiss_button_name`: Continue on the Reminders window), found by its visible name on the
//     very window that matched the rule again.
// For every other dialog the answer is false and the window stays for the preparer. Validation
// dialogs raised while fields are typed are never pressed here. Every press stays inside the bound
// Drake's process.
//
// Each press runs on its own abandonable thread under `DISMISS_TIMEOUT_SECONDS` (window enumeration
// can hang while a modal is up). A given-up press aborts: right before Invoke, and again right before
// a click, the press checks its abort token and that the window still exists, so an abandoned press
// never acts after its caller moved on. The mouse fallback clicks only through the click guard.
// Threading: callable from any thread; nothing raises to the caller.
#include <functional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr double DISMISS_TIMEOUT_SECONDS = 3.0;
inline constexpr const char* DEFAULT_EXIT_WINDOW_CLASS = "#32770";

// Yes when the exit button was found and pressed.
bool dismiss_dialog_to_exit(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog);
// Yes when the acknowledge button was found and pressed; `root` is Drake's top-level window (nothing
// to discover Drake's windows).
bool dismiss_informational_dialog(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog,
                                  const MaybeElement& root = std::nullopt);

// The press timer: `action` on an abandonable thread, at most `budget` seconds; false on time-out
// (the action is aborted) or failure. It refuses nothing and keeps no record of abandoned presses.
bool run_with_timeout(const DrakeDesktopPtr& desktop, std::function<bool(std::stop_token abort)> action, double budget);

// Presses `button` of `window`: Invoke, else a guarded real click at its centre; neither once `abort`
// is requested or the window is gone.
bool activate_button(const DrakeDesktop& desktop, const Element& window, const Element& button, std::stop_token abort);

}  // namespace lumenook_desktop::automation::drake::dialogs

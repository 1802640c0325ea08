#pragma once
// Generic UI Automation primitives of return setup; they know nothing of returns. Every wait sleeps on
// the desktop's injected Clock, every action is judged by its effect:
//   - lookups by AutomationId include the tree walk unless the caller asks for a native-only ("fast")
//     lookup, which only the repeated lookups of poll loops do;
//   - a top-level lookup (Drake's prompts are top-level windows of its process) adds a desktop-wide
//     sweep, gated by one Win32 enumeration that must show a Drake window other than its main and Data
//     Entry windows (an enumeration that cannot tell lets the sweep run);
//   - an invoke that raises may still have clicked: the caller's landing check decides;
//   - a write that raises may still have landed: the box is read back; typing falls back to keys posted
//     to Drake's own window (never real input, never the foreground), so an SSN never goes to whatever
//     has the keyboard.
// Threading: the operation's worker thread; nothing raises.
#include <functional>
#include <stop_token>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"

namespace lumenook_desktop::automation::drake::return_setup::uia {

void sleep_seconds(const DrakeDesktop& desktop, double seconds);
double now_seconds(const DrakeDesktop& desktop);

// Nothing for a missing root; else FindFirst with the walk fallback (depth 25) unless `fast`.
MaybeElement find(const MaybeElement& root, const std::string& auto_id, bool fast = false);
// Whether the Win32 list shows Drake with a window other than its main and Data Entry windows.
bool sweep_gate_open(const DrakeDesktop& desktop);
// The lookup under `root`, then (behind the gate) the desktop's top-level windows whose AutomationId
// matches and whose title contains "Drake 2025".
MaybeElement find_top_level(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& auto_id,
                            bool fast = false, bool gated = true);
// Until `timeout`: the per-pass action, then a top-level lookup (full on the first and every 8th pass);
// nothing once cancelled. One log line gives the outcome.
MaybeElement wait_for(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& auto_id, double timeout,
                      std::stop_token cancel, const std::function<void()>& per_pass = {});
// Every POLL_INTERVAL until `timeout`: false when cancelled or a dialog is latched, true when the
// predicate holds; at the deadline the predicate's last answer.
bool wait_until(const DrakeDesktop& desktop, const std::function<bool()>& predicate, double timeout,
                std::stop_token cancel, const SetupHooks& hooks = {});
// Invoke; an invoke that raised succeeds when `landed` answers yes within INVOKE_LANDED_POLLS checks.
bool invoke_with_landing(const DrakeDesktop& desktop, const Element& control, const std::function<bool()>& landed);
// Invoke, else the posted or guarded click of `focus_free::click_control`.
bool activate(const DrakeDesktop& desktop, const Element& control);
// Set, read back in compare form, posted typing, read back again.
bool set_and_verify(const DrakeDesktop& desktop, const Element& box, const std::string& value);
// Letters and digits only, lower-case: "123-45-6789" and "123456789" compare equal.
std::string compare_form(const std::string& text);

bool is_enabled(const MaybeElement& element);  // false when unreadable
bool is_visible(const MaybeElement& element);  // true when unreadable
bool is_actionable(const MaybeElement& element);
std::string read_text(const MaybeElement& element);  // name, else value; empty when unreadable

}  // namespace lumenook_desktop::automation::drake::return_setup::uia

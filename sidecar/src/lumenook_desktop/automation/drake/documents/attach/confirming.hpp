#pragma once
// Drake's "Create SFP Client" confirmation, raised by Change Client: finding it, reading what it
// offers, and answering it. It is a Window-type descendant of the Drake Documents window, not one of
// the desktop's top-level windows. A refusal never walks away from the open modal, which would block
// every later gesture and even Drake Documents' closing.
// Threading: the calling thread (the one Drake operation's worker); the wait reads the desktop's Clock.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

// The confirmation, looked for every POLL_SECONDS for up to `wait_seconds`; nothing when it did not
// appear (the titles of the window's titled dialogs are then logged, masked).
MaybeElement wait_for_confirmation(const DrakeDesktop& desktop, const Element& window, double wait_seconds);
// The dialog's trimmed, non-empty texts joined with single blanks.
std::string confirmation_sentence(const Element& dialog);
// The first "Yes" button's default action; false when the dialog has no "Yes" button.
bool answer_yes(const Element& dialog);
// The first "No" button's default action; a warning when there is none.
void answer_no(const Element& dialog);

}  // namespace lumenook_desktop::automation::drake::documents::attach

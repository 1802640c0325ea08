#pragma once
// Reading a notes screen: waiting for it to open under the Data Entry menu, and reading NOTE's records
// into slots.
// Threading: the operation's worker thread; waits on the desktop's Clock. Nothing raises.
#include <optional>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_notes/layout.hpp"

namespace lumenook_desktop::automation::drake::return_notes::reading {

struct OpenedScreen {
    MaybeElement screen{};
    // The menu the screen was found under (a fresh one after the reconnect).
    MaybeElement menu{};
};

// The first tax screen under the menu, polled every SCREEN_POLL_INTERVAL_S for up to
// SCREEN_WAIT_TIMEOUT_S; once half the budget passed without one, one reconnect, going on with its
// menu when it found one. Nothing in `screen` at the deadline.
OpenedScreen wait_for_screen(const DrakeDesktop& desktop, const MaybeElement& menu);
// Records 0 .. RECORDS_PER_SCREEN - 1 in order, stopping at the first whose Screen/Form or body
// cannot be found.
std::vector<layout::NoteSlot> read_slots(const MaybeElement& screen);

}  // namespace lumenook_desktop::automation::drake::return_notes::reading

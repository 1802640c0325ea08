#pragma once
// Finding Drake Tax 2025 and telling what it shows: attaching to its process, listing its top-level
// windows as candidates, classifying a window (return loaded, main window ready, main window hung,
// unrecognised) and choosing among the candidates.
//
// The process comes first: the title prefix "Drake 2025" is shared by other programs of Drake's family
// (its scheduler, for one), and attaching by title alone could land on such a program, whose windows
// show none of Drake Tax's anchors. The title attach remains for machines whose titles differ.
// Threading: free functions on the calling thread; an attach by title waits up to its budget.
#include <optional>
#include <string_view>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::connection {

// The process a connection attached to.
struct DrakeApplication {
    ProcessId pid = 0;
};

// A classified window: its state and, for "return_open", the Data Entry menu.
struct Classification {
    DrakeState state = DrakeState::unrecognized;
    MaybeElement menu{};
};

// The window the choice settled on (nothing when none was recognised).
struct ChosenWindow {
    MaybeElement window{};
    DrakeState state = DrakeState::unrecognized;
    MaybeElement menu{};
};

// Whether a title matches DRAKE_TITLE_PATTERN from its start.
bool matches_drake_title_pattern(std::string_view title);

// The process of Drake's main window by the Win32 title search; else, waiting up to `budget`, the
// process of the first top-level window whose title matches the pattern; nothing when neither shows.
std::optional<DrakeApplication> _connect_drake_application(const DrakeDesktop& desktop, double budget);
// The process's visible top-level windows whose titles contain "Drake 2025", each resolved from its
// handle; empty when they cannot be read.
std::vector<Element> _list_drake_top_level_windows(const DrakeDesktop& desktop, const DrakeApplication& application);
// The process's first window (as UI Automation lists the desktop's children) whose title matches the
// pattern: the candidate when the listing gave none; nothing when that lookup fails.
MaybeElement _first_window_matching_pattern(const DrakeDesktop& desktop, const DrakeApplication& application);

// The menu within ANCHOR_LOOKUP_TIMEOUT (once more within MENU_SCREEN_CONFIRM_TIMEOUT only while Win32
// shows a Data Entry window), else the Open/Create button and whether it is enabled.
Classification classify_drake_window(const DrakeDesktop& desktop, const Element& window);
// Classifies every candidate once, in order, then takes the first "return_open", else the first
// "setup_available", else the first "shell_hung".
ChosenWindow _resolve_drake_window_from_candidates(const DrakeDesktop& desktop, const std::vector<Element>& candidates);

}  // namespace lumenook_desktop::automation::drake::connection

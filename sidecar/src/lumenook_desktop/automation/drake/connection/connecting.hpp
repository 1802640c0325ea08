#pragma once
// The connect entry points: attach to Drake Tax 2025, list its top-level windows, classify each once
// and settle on the Data Entry window with its menu when a return is loaded, else the main window.
// Every entry point answers failures as values and never raises. The error text is, in order of
// precedence: `MSG_UIA_LIBRARY_UNAVAILABLE` without UI Automation; `MSG_DRAKE_UNRECOGNIZED` when
// Drake's windows exist but none is recognised; `MSG_DRAKE_NOT_OPEN` when there is no candidate at all
// (Drake is not running); `MSG_DRAKE_NOT_ANSWERING` when Drake did not answer within the budget;
// `connect_failure_message` of any other failure. Callers match on those wordings (the Form 1040
// capture runner tells "not running" apart by them).
//
// A connect lists every top-level window and searches the anchors of each candidate, seconds against
// a busy Drake: a caller that already holds a live pair passes it to `reuse_or_connect`.
// Threading: the attach runs on a thread of the desktop's connect guard, which a hung Drake may hold
// for ever; the caller waits at most the budget and CONNECT_CLASSIFY_ALLOWANCE, and a connect that
// finds an attach running waits on that one. Keeps no state of its own.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::connection {

// What a connect answers; on failure the window and menu are nothing and the state "unrecognized". A
// pair reused by `reuse_or_connect` is not classified again: "return_open" with a menu, else
// "unrecognized".
struct Connection {
    bool ok = false;
    std::string error{};
    MaybeElement window{};
    DrakeState state = DrakeState::unrecognized;
    MaybeElement menu{};
};

// Drake's window and its Data Entry menu as a caller holds them.
struct WindowPair {
    MaybeElement window{};
    MaybeElement menu{};
};

// Attach and classify in one pass; the readiness check uses the state it answers instead of
// classifying again. Budget: the given one, else CONNECT_TIMEOUT.
Connection connect_and_classify_drake(const DrakeDesktop& desktop, std::optional<double> budget = std::nullopt);
// The same; callers read only the window and menu.
Connection connect_to_drake(const DrakeDesktop& desktop, std::optional<double> budget = std::nullopt);
// The same attach with the default budget, its steps logged at debug and its failure at warning.
Connection connect_for_return_setup(const DrakeDesktop& desktop);
// A given pair whose window still answers Drake (`element_alive`, one cross-process read) comes back
// unchanged (no error text); a pair whose window closed or whose Drake ended, or no pair, connects.
Connection reuse_or_connect(const DrakeDesktop& desktop, const std::optional<WindowPair>& pair);

}  // namespace lumenook_desktop::automation::drake::connection

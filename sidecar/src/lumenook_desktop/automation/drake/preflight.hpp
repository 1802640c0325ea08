#pragma once
// The readiness check: can a run start now, and if not, why, in a sentence for the preparer. Drake Tax
// 2025 is ready with a return loaded in Data Entry, or on its main window (the run then opens or
// creates the return itself); otherwise the answer names what is in the way. The front end's status
// indicator polls it while the preparer works in Drake, so it looks and reads only: it never navigates,
// never moves focus and never presses a button, not even on a window it recognises.
//
// One attach-and-classify pass (PREFLIGHT_CONNECT_TIMEOUT) dominates its time, and its state is used as
// it comes: the window is never classified twice. A main window whose Open/Create is disabled is also
// what a modal over Drake looks like, so that state is told apart by one dialog scan: Drake's Reminders
// (a return waits behind them and a run dismisses them) is ready; another dialog is named; no dialog
// means Drake is stuck; a scan that could not look answers the readiness route's own time-out
// sentence rather than calling Drake stuck. Before any of that, a Drake that runs above the sidecar's
// integrity level (elevated) is refused with a sentence of its own.
//
// Threading: runs on a worker thread of its own (the readiness route's), possibly while a run drives
// Drake; keeps no state. Every outcome is an answer; nothing raises.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake {

inline constexpr const char* MSG_NOT_WINDOWS = "Drake Desktop automation is Windows-only";
inline constexpr const char* MSG_UIA_UNAVAILABLE = "Windows UIA is not available on this device";
inline constexpr const char* MSG_DRAKE_NOT_REACHABLE =
    "Drake is open but signed out. Sign in to Drake \u2014 it may have signed you out on its own. If you are already "
    "signed in, a dialog is sitting over it.";
inline constexpr const char* MSG_SETUP_AVAILABLE =
    "Drake is open on the main window. Lumenook can open or create the return when the run starts.";
inline constexpr const char* MSG_READY = "Drake is open with a return loaded in Data Entry";
// Windows keeps a program from sending messages, clicks, keys or UI Automation calls to a program
// that runs at a higher integrity level (Drake started "as administrator"): every gesture would fail
// without a word while it seemed to work, so a run is refused before it starts.
inline constexpr const char* MSG_DRAKE_ELEVATED =
    "Drake is running as administrator, so Windows keeps Lumenook from working in it. Close Drake and start it "
    "normally (not as administrator), then try again.";
// The readiness route answers this when the check outlasts its budget; the check answers it too when
// its dialog scan could not look.
inline constexpr const char* MSG_PREFLIGHT_TIMED_OUT = "Drake preflight timed out. Close any Drake dialogs and try again.";

// What the check answers ("nothing open": drake_open, return_open and setup_available all false).
struct Readiness {
    bool ready = false;
    bool drake_open = false;
    bool return_open = false;
    std::string message{};
    bool setup_available = false;
    bool process_running = false;
    friend bool operator==(const Readiness&, const Readiness&) = default;
};

Readiness check_drake_ready(const DrakeDesktopPtr& desktop);

}  // namespace lumenook_desktop::automation::drake

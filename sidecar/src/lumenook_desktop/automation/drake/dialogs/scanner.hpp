#pragma once
// The dialog scanner answers, on demand: is a blocking dialog open in Drake, and which rule of the
// table names it? Its layers run from the cheapest up:
//   1. the shell gate: one Win32 enumeration decides whether a modal can be open at all; when Drake
//      owns nothing but its known chrome the scan ends there, without a single UI Automation call;
//   2. the fast matches: Drake's Help window by its exact title and Drake's message box by the
//      AutomationId of a top-level window (a crash report is told from a validation message first);
//   3. the deep scan: Drake's top-level windows are the roots, their nested `Window` descendants the
//      candidates, each candidate becomes a `WindowSnapshot` and the rule table names it.
// It reports what it sees and presses nothing.
//
// A scan answers none, found or unknown. Unknown (a scan refused, timed out, failed, or a step that
// could not look) is never proof that no dialog is open: a gate that needs "no dialog" must not pass
// on it. Such a gate asks `scan_until_answered`, which tries again with a longer budget, and pauses
// with `scan_unanswered_dialog` when Drake still does not answer. The full scan runs on a guard thread
// under its budget (`DIALOG_SCAN_STALL_SECONDS` unless told); an overrun scan is abandoned, and a scan
// asked for while it still runs waits on it, its budget counted from that scan's start. A dialog an
// abandoned scan found after its caller had gone is the answer of the next scan that asks (within
// LATE_FINDING_MAX_AGE_SECONDS of it). The reads behind a modal made by the enrichment and the
// traversal share a second guard (`run_read_with_timeout`).
//
// Every desktop-wide lookup is kept inside the Drake this sidecar drives (`belongs_to` with
// `drake_pid`): last year's Drake raises dialogs with the same AutomationIds, classes and titles.
//
// Threading: callable from any thread; nothing is shared between calls but the guards of the
// `DrakeDesktop`. The message-box probe outside a full scan runs on the message-box guard's thread;
// `iter_candidate_windows` runs unguarded on the caller's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scan_result.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr double DIALOG_SCAN_STALL_SECONDS = 2.0;
// The fast message-box match outside a full scan (the watcher's probe, the live watched check).
inline constexpr double MESSAGE_BOX_PROBE_SECONDS = 1.0;
// A check that must tell: DIALOG_SCAN_STALL_SECONDS, then each further try's budget this many times the
// last one's, DIALOG_SCAN_TRIES in all (2 s, 4 s, 8 s from the scan's start).
inline constexpr double DIALOG_SCAN_RETRY_FACTOR = 2.0;
inline constexpr int DIALOG_SCAN_TRIES = 3;
inline constexpr double LATE_FINDING_MAX_AGE_SECONDS = 30.0;
// The pause of a check that could not tell whether a dialog holds Drake.
inline constexpr const char* SCAN_UNANSWERED_RULE_ID = "dialog_check_unanswered";
inline constexpr const char* SCAN_UNANSWERED_TEXT = "Drake did not answer the dialog check; try again shortly.";
inline constexpr double HELP_MESSAGE_READ_SECONDS = 1.0;
inline constexpr double REQUIRED_FIELDS_READ_SECONDS = 3.0;

inline constexpr const char* DRAKE_CHAT_WINDOW_TITLE = "Drake Software Chat";
inline constexpr const char* HIDDEN_WINDOW_CLASS = "Internet Explorer_Hidden";
inline constexpr const char* DATA_ENTRY_RETURN_PREFIX = "Drake 2025 - Data Entry (";

// A live window with its snapshot, for operations that must act on the window that matched.
struct Candidate {
    Element window;
    WindowSnapshot snapshot;
};
// Answers true to stop the walk.
using CandidateVisitor = std::function<bool(const Candidate&)>;

// The full scan from `root` (Drake's top-level window or its menu window) and Drake's own windows,
// under the scan guard for at most `budget`. Without UI Automation: none at once.
DialogScan scan_for_blocking_dialog(const DrakeDesktopPtr& desktop, const MaybeElement& root = std::nullopt,
                                    double budget = DIALOG_SCAN_STALL_SECONDS);

// The same from a root worked out on the guard thread, since reading a window's place in the tree can
// block behind a modal too, and only when the deep walk needs it. `windows`: the top-level listing the
// caller's look took already, which the shell gate then reads instead of listing again.
DialogScan scan_for_blocking_dialog_from(const DrakeDesktopPtr& desktop, std::function<MaybeElement()> root,
                                         double budget = DIALOG_SCAN_STALL_SECONDS,
                                         std::optional<std::vector<WindowInfo>> windows = std::nullopt);

// `scan` with a growing budget until it answers none or found (DIALOG_SCAN_TRIES tries); unknown when
// it never did.
DialogScan scan_until_answered(const std::function<DialogScan(double budget)>& scan);
// What a gate pauses on when `scan_until_answered` stays unknown.
BlockingDialog scan_unanswered_dialog();
// The window right under the desktop that holds `element`; the element itself when that cannot be read.
Element top_level_window_of(const DrakeDesktop& desktop, const Element& element);

// The cheap check of the watched dialogs: the fast message-box match (under the message-box guard,
// at most `budget`; unknown when Drake did not answer), then the watch specs over the Win32 windows
// (of `pid` when given).
DialogScan scan_for_live_watched_dialog(const DrakeDesktopPtr& desktop, std::optional<ProcessId> pid = std::nullopt,
                                        const WindowEnumerator& enumerator = {},
                                        double budget = MESSAGE_BOX_PROBE_SECONDS);

// The dialog watcher's per-poll probe: the fast message-box match within the Drake found now, under
// the message-box guard; nothing when Drake did not answer.
std::optional<BlockingDialog> fast_scan_uia_pause_dialogs(const DrakeDesktopPtr& desktop);

// The candidates of every scan root in order, one at a time, each window examined once. Nothing
// without UI Automation.
void iter_candidate_windows(const DrakeDesktopPtr& desktop, const MaybeElement& root, const CandidateVisitor& visit);

// The shell gate: whether a modal can be open in Drake at all (every doubt answers true).
bool drake_may_have_a_modal(const DrakeDesktop& desktop);
// The same answer over a listing, without the gate's log lines: Drake is there, its main window is
// enabled, and nothing of it shows but its known chrome.
bool drake_shows_only_its_chrome(const std::vector<WindowInfo>& windows);

// The snapshot of one window, or nothing when the window cannot be read.
std::optional<WindowSnapshot> snapshot_from_window(const DrakeDesktop& desktop, const Element& window);
// What a window or control shows: its window text by window message when it has a native handle,
// else (or when that is blank) its UI Automation name, else its value. Raises ComError when the
// element cannot be read.
std::string window_text(const DrakeDesktop& desktop, const Element& element);

// The bound Drake's visible top-level windows (as Win32 lists them, owned windows included; every
// process's when no Drake is found) that pass `keep`, each with its UI Automation element. A window
// without an element is left out.
struct TopLevelWindow {
    WindowInfo info;
    Element element;
};
std::vector<TopLevelWindow> drake_top_level_windows(const DrakeDesktop& desktop,
                                                    const std::function<bool(const WindowInfo&)>& keep);

// The element's native window handle, 0 when it has none or cannot be read.
std::int64_t native_handle(const Element& element);

// The bound Drake (Win32, no UI Automation), or nothing.
std::optional<ProcessId> drake_pid(const DrakeDesktop& desktop);
// The element's process, or nothing when unreadable or zero.
std::optional<ProcessId> window_pid(const Element& window);
// True when the window is in that process; true for every window without a process id.
bool belongs_to(const Element& window, std::optional<ProcessId> pid);

// The guarded scan: `action` on a guard thread, at most `budget` seconds; while an abandoned scan still
// runs, a wait on it instead, until `budget` from its start; a time-out or failure answers unknown. An
// abandoned scan's late finding that no caller took answers first.
DialogScan run_scan_with_timeout(const DrakeDesktopPtr& desktop, std::function<DialogScan()> action, double budget);

namespace detail {
void log_read_refused();
void log_read_timed_out(double budget);
void log_read_failed(const std::string& failure);
}  // namespace detail

// The guarded read: the same with the read guard, for reads behind a modal (Help text, the fields
// behind the required-fields prompt). Refusal, time-out and failure answer nothing; the log tells
// them apart. `action` must hold what it touches by value or shared ownership: it may outlive the
// caller.
template <class T>
std::optional<T> run_read_with_timeout(const DrakeDesktopPtr& desktop, std::function<std::optional<T>()> action,
                                       double budget) {
    auto pending = desktop->read_guard().try_start<std::optional<T>>(
        desktop->clock(), [action = std::move(action)](std::stop_token) { return action(); });
    if (!pending) {
        detail::log_read_refused();
        return std::nullopt;
    }
    auto outcome = pending->wait(timed_call::seconds(budget));
    switch (outcome.ending) {
        case timed_call::Ending::timed_out: detail::log_read_timed_out(budget); return std::nullopt;
        case timed_call::Ending::failed: detail::log_read_failed(outcome.failure); return std::nullopt;
        case timed_call::Ending::finished: break;
    }
    return outcome.value ? std::move(*outcome.value) : std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::dialogs

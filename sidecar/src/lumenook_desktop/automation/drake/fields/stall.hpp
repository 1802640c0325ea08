#pragma once
// Budgets and the timed call every field write runs under. A UI Automation write into Drake blocks
// for as long as a modal holds Drake's UI thread and cannot be interrupted, so each write runs on a
// detached thread of its own (timed_call) and the automation thread waits for it at most its budget.
// An overrun write is abandoned: its abort token is set, so a multi-step writer acts no more once its
// current call returns, and its completion event stays with the caller's stall handler. While an
// abandoned write still runs, the next one is refused without a thread and reported as stalled on
// the same event: abandoned threads never pile up.
//
// Threading: called on the automation thread; the action runs on the write's own thread.
#include <functional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline constexpr double FIELD_WRITE_STALL_SECONDS = 3.0;
inline constexpr double NON_EDIT_WRITE_STALL_SECONDS = 10.0;
inline constexpr double STALL_RECHECK_SECONDS = 1.0;
inline constexpr double SHORT_SETTLE = 0.2;
inline constexpr double MEDIUM_SETTLE = 0.45;

// A text box gets the edit budget; other controls 10.0 s, unless the edit budget is not the default,
// which then applies to every type.
double _stall_budget_for(const std::string& control_type, double edit_budget);

// What a failure raised inside a writer means: Drake's disabled control, the abort, a control that is
// gone, or a failure.
WriteFailure failure_from_current_exception();

// "Field write did not complete within 3.0s".
std::string stall_message(double budget_seconds);

// Runs `action` on a write thread of `guard` and waits at most `budget_seconds`. `on_start` receives
// the completion event before the thread starts; `on_timeout` runs when the budget is spent (the
// write's abort is requested as well). A refused start answers stalled on the running write's event.
// Raises StaleMenuError when the action met a stale HRESULT: the form's relink net finds the control
// afresh, where a field's failure would only have been the first of many against a dead reference.
template <class T>
WriteResult<T> _call_with_stall_timeout(const DrakeDesktop& desktop, timed_call::Guard& guard,
                                        std::function<T(const AbortCheck& aborted)> action, double budget_seconds,
                                        const WriteStartHook& on_start = {}, const std::function<void()>& on_timeout = {}) {
    using Carried = WriteResult<T>;
    auto body = [action = std::move(action)](std::stop_token abort) -> Carried {
        const AbortCheck aborted = [abort] { return abort.stop_requested(); };
        try {
            return action(aborted);
        } catch (...) {
            return tl::unexpected(failure_from_current_exception());
        }
    };
    auto pending = guard.try_start<Carried>(desktop.clock(), std::move(body));
    // Refused: the abandoned write still runs, and its event (already tracked) is this one's.
    if (!pending)
        return tl::unexpected(WriteFailure{
            .kind = WriteFailure::Kind::stalled, .message = stall_message(budget_seconds), .event = guard.running()});
    // The thread is already running, but the caller waits for it only after the hook has it: no
    // write can time out unknown to the hook.
    if (on_start) on_start(pending->call());
    auto outcome = pending->wait(timed_call::seconds(budget_seconds));
    if (outcome.ending == timed_call::Ending::timed_out) {
        pending->call()->abort();
        if (on_timeout) on_timeout();
        return tl::unexpected(WriteFailure{.kind = WriteFailure::Kind::stalled,
                                           .message = stall_message(budget_seconds),
                                           .event = pending->call()});
    }
    if (outcome.ending == timed_call::Ending::failed)
        return tl::unexpected(WriteFailure{.kind = WriteFailure::Kind::failed, .message = outcome.failure});
    if (!*outcome.value && outcome.value->error().kind == WriteFailure::Kind::stale)
        throw StaleMenuError(outcome.value->error().message);
    return std::move(*outcome.value);
}

// Raises FieldWriteAbortedError when the parent gave up on this write.
void _raise_if_write_aborted(const AbortCheck& aborted);
// Sleeps `seconds` on the desktop's clock.
void settle(const DrakeDesktop& desktop, double seconds);
// 0.45 s after a non-edit write has returned, outside its budget.
void _settle_after_non_edit_write(const DrakeDesktop& desktop);

}  // namespace lumenook_desktop::automation::drake::fields

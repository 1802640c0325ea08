#pragma once
// The rule for a dead Drake reference. A UI Automation element held across calls (above all the Data
// Entry menu, held for a whole run) can die without raising; a call through it then fails at once
// instead of finding nothing. That failure is `StaleMenuError`: the question was never asked, which is
// not the same fact as an answer that nothing is there. A UI Automation call that answers with a
// "stale" HRESULT (the element is no longer available, or the process behind it has gone) says the
// same thing: the nets below take it as a StaleMenuError, and a field write that meets one raises
// it (fields/stall.hpp) instead of counting a failed field or trying the write another way. The
// remedy is fixed: relink once (find Drake's windows afresh), run the operation once more, and when
// it is still dead give up with a sentence the preparer can act on. When the fresh connection is dead
// as well, Drake has gone away or stopped answering; another retry could only keep the run from
// ending.
//
//   auto screens = with_live_menu<Screens>(ctx, [&](const Element& menu) { return list(menu); }, "list screens");
//   return form_with_relink(ctx, [&] { return run_form(...); }, "form " + code);
//
// `with_relink` and `with_live_menu` wrap single calls that are safe to run twice (reads and closes
// that may be repeated, never a keystroke into a field); `form_with_relink` is the net under a whole
// form, a resume or the post-run cleanup, and never raises `StaleMenuError`. Failures other than
// `StaleMenuError` (and other than a stale HRESULT) pass through all three untouched. The relink is
// driven by this error alone, never by a schedule or a liveness test before each call: it costs a
// full reconnect.
// Threading: the run's automation thread.
#include <functional>
#include <stdexcept>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake {

// A call through a held Drake reference failed because the reference died. Its text starts with
// MSG_DRAKE_REFERENCE_LOST and says in brackets which lookup found it dead.
class StaleMenuError : public std::runtime_error {
public:
    // `where`: which lookup found the reference dead ("menuScreenWindow reported no open forms but is
    // no longer a live element").
    explicit StaleMenuError(const std::string& where);
};

// Whether a UI Automation failure says that the element it was asked through, or Drake behind it, is
// gone (the seam's "stale" kind of HRESULT).
bool is_stale_reference(const platform::uia::ComError& error);
// What a StaleMenuError says of such a failure: the call's own text and its HRESULT.
std::string stale_call_text(const platform::uia::ComError& error);

namespace stale_recovery_detail {
void log_retrying(const std::string& label, const StaleMenuError& error);
bool relink(const FormRunContext& context);

// `operation`'s answer; a stale UI Automation failure raised as StaleMenuError, every other failure
// as it was raised.
template <class T>
T stale_as_menu_error(const std::function<T()>& operation) {
    try {
        return operation();
    } catch (const platform::uia::ComError& e) {
        if (!is_stale_reference(e)) throw;
        throw StaleMenuError(stale_call_text(e));
    }
}
}  // namespace stale_recovery_detail

// Runs `operation`; after a StaleMenuError (or a stale HRESULT) relinks once and runs it once more. A
// relink that fails raises the first error again; a second one propagates as StaleMenuError.
template <class T>
T with_relink(const FormRunContext& context, const std::function<T()>& operation, const std::string& label) {
    try {
        return stale_recovery_detail::stale_as_menu_error(operation);
    } catch (const StaleMenuError& first) {
        stale_recovery_detail::log_retrying(label, first);
        if (!stale_recovery_detail::relink(context)) throw;
    }
    return stale_recovery_detail::stale_as_menu_error(operation);
}

// The same, with the menu read from the context at each attempt, so the retry is handed the relinked
// menu and not the dead one. A context without a menu hands the operation nothing.
template <class T>
T with_live_menu(const FormRunContext& context, const std::function<T(const MaybeElement& menu)>& operation,
                 const std::string& label) {
    return with_relink<T>(
        context, [&] { return operation(context.menu ? context.menu() : std::nullopt); }, label);
}

// The net under a whole form: one relink and one rerun after a StaleMenuError (or a stale HRESULT); a
// relink that fails, or a second one, answers a new result whose only content is the non-retryable
// MSG_DRAKE_REFERENCE_LOST. Rerunning a whole form is safe because a form starts by closing what is
// open and navigating afresh.
FormResult form_with_relink(const FormRunContext& context, const std::function<FormResult()>& operation,
                            const std::string& label);

}  // namespace lumenook_desktop::automation::drake

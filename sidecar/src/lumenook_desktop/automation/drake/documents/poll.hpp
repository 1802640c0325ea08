#pragma once
// One bounded poll on the desktop's Clock, for Drake Documents' waits for a control or a state.
// Threading: blocks the calling thread for at most the budget.
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::documents {

// Asks `probe` at once, then every `poll_seconds` until it answers something true or `budget_seconds`
// have passed; the last answer (false, nothing) when it never did.
template <class Probe>
auto poll_for(const DrakeDesktop& desktop, double budget_seconds, double poll_seconds, Probe&& probe) -> decltype(probe()) {
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(budget_seconds);
    for (;;) {
        auto answer = probe();
        if (answer || clock.now() >= deadline) return answer;
        clock.sleep_for(timed_call::seconds(poll_seconds));
    }
}

}  // namespace lumenook_desktop::automation::drake::documents

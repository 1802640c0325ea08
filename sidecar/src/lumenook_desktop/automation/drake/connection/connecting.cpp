#include "lumenook_desktop/automation/drake/connection/connecting.hpp"

#include <exception>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/finding.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::connection {

namespace {
const logging::Logger connecting_log{"lumenook_desktop.automation.drake.connection.connecting"};

// How one entry point speaks: the level of its step lines and the name on its failure line.
struct Voice {
    logging::Level steps = logging::Level::Info;
    const char* failure_name = "connect_to_drake";
};

std::string failure_kind(const std::exception& e) {
    if (dynamic_cast<const platform::uia::ComError*>(&e)) return "ComError";
    return "RuntimeError";
}

std::string automation_id_or_unknown(const Element& window) {
    try {
        return window.raw->CurrentAutomationId();
    } catch (const std::exception&) {
        return "?";
    }
}

// "'<title>' [<AutomationId>], ..." with titles masked; "(none)" for no candidate.
std::string describe_candidates(const std::vector<Element>& candidates) {
    if (candidates.empty()) return "(none)";
    std::string out;
    for (const auto& window : candidates) {
        if (!out.empty()) out += ", ";
        out += title_for_log(_safe_window_text(window)) + " [" + automation_id_or_unknown(window) + "]";
    }
    return out;
}

Connection failed(std::string error) { return Connection{.ok = false, .error = std::move(error)}; }

// The attach itself, on the connect guard's thread: every read in it, the log line's included, is a
// call into Drake.
Connection attach(const DrakeDesktop& desktop, double seconds, const Voice& voice) {
    auto& clock = *desktop.clock();
    try {
        connecting_log.log(voice.steps, fmt::format("connect_to_drake: attaching to Drake (title pattern '{}', budget {:.1f}s)",
                                                    DRAKE_TITLE_PATTERN, seconds));
        const auto started = clock.now();
        const auto application = _connect_drake_application(desktop, seconds);
        connecting_log.log(voice.steps, fmt::format("connect_to_drake: attach took {:.1f}s", clock.seconds_since(started)));
        std::vector<Element> candidates;
        if (application) {
            candidates = _list_drake_top_level_windows(desktop, *application);
            if (candidates.empty()) {
                if (auto fallback = _first_window_matching_pattern(desktop, *application))
                    candidates.push_back(std::move(*fallback));
            }
        }
        connecting_log.log(voice.steps, fmt::format("connect_to_drake: {} candidate window(s): {}", candidates.size(),
                                                    describe_candidates(candidates)));
        auto chosen = _resolve_drake_window_from_candidates(desktop, candidates);
        if (!chosen.window) {
            std::string error = candidates.empty() ? MSG_DRAKE_NOT_OPEN : MSG_DRAKE_UNRECOGNIZED;
            connecting_log.warning("connect_to_drake: no recognized Drake window (candidates={}) \u2014 {}", candidates.size(), error);
            return failed(std::move(error));
        }
        connecting_log.log(voice.steps, fmt::format("connect_to_drake: connected in {:.1f}s (window={}, state={}, "
                                                    "menuScreenWindow={})",
                                                    clock.seconds_since(started), title_for_log(_safe_window_text(chosen.window)),
                                                    drake_state_name(chosen.state), chosen.menu ? "True" : "False"));
        return Connection{.ok = true, .window = std::move(chosen.window), .state = chosen.state,
                          .menu = std::move(chosen.menu)};
    } catch (const std::exception& e) {
        connecting_log.warning("{}: failed \u2014 {}({})", voice.failure_name, failure_kind(e), e.what());
        return failed(connect_failure_message(e.what()));
    }
}

// Every call of an attach goes into Drake, whose UI thread may hang for ever: the attach runs on a
// thread of the connect guard and is waited for at most its budget and the classification's allowance.
// A connect that finds an attach still running waits on that one instead of starting another.
Connection connect(const DrakeDesktop& desktop, std::optional<double> budget, const Voice& voice) {
    if (!desktop.has_uia()) return failed(MSG_UIA_LIBRARY_UNAVAILABLE);
    const double seconds = budget.value_or(CONNECT_TIMEOUT);
    const auto owned = desktop.weak_from_this().lock();
    if (!owned) return attach(desktop, seconds, voice);  // a holder nobody shares cannot outlive a wait
    auto pending = desktop.connect_guard().start_or_join<Connection>(
        desktop.clock(), [owned, seconds, voice](std::stop_token) { return attach(*owned, seconds, voice); });
    if (!pending) return failed(MSG_DRAKE_NOT_ANSWERING);
    const double limit = seconds + CONNECT_CLASSIFY_ALLOWANCE;
    auto outcome = pending->wait(timed_call::seconds(limit));
    switch (outcome.ending) {
        case timed_call::Ending::timed_out:
            connecting_log.warning("{}: Drake did not answer within {:.1f}s \u2014 {}", voice.failure_name, limit,
                                   MSG_DRAKE_NOT_ANSWERING);
            return failed(MSG_DRAKE_NOT_ANSWERING);
        case timed_call::Ending::failed: return failed(connect_failure_message(outcome.failure));
        case timed_call::Ending::finished: break;
    }
    return std::move(*outcome.value);
}

}  // namespace

Connection connect_and_classify_drake(const DrakeDesktop& desktop, std::optional<double> budget) {
    return connect(desktop, budget, Voice{});
}

Connection connect_to_drake(const DrakeDesktop& desktop, std::optional<double> budget) {
    return connect(desktop, budget, Voice{});
}

Connection connect_for_return_setup(const DrakeDesktop& desktop) {
    return connect(desktop, std::nullopt, Voice{.steps = logging::Level::Debug, .failure_name = "connect_for_return_setup"});
}

Connection reuse_or_connect(const DrakeDesktop& desktop, const std::optional<WindowPair>& pair) {
    // A held reference stays a value in this process after its window closed or Drake quit: only a read
    // that reaches Drake tells a live window from a dead one, and it costs one call against a connect's
    // seconds.
    if (pair && element_alive(pair->window)) {
        connecting_log.info("reuse_or_connect: reusing the caller's Drake connection");
        return Connection{.ok = true,
                          .window = pair->window,
                          .state = pair->menu ? DrakeState::return_open : DrakeState::unrecognized,
                          .menu = pair->menu};
    }
    if (pair) connecting_log.debug("reuse_or_connect: supplied Drake window is stale \u2014 reconnecting");
    return connect_to_drake(desktop);
}

}  // namespace lumenook_desktop::automation::drake::connection

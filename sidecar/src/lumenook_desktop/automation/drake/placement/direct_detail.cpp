#include "lumenook_desktop/automation/drake/placement/direct_detail.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detail_matcher.hpp"
#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "lumenook_desktop/automation/drake/placement/instance_advance.hpp"
#include "lumenook_desktop/automation/drake/placement/waits.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger direct_detail_log{"lumenook_desktop.automation.drake.placement.direct_detail"};

using detail_matcher::DirectDetailOutcome;

struct Pending {
    int position = 0;
    contracts::DesktopFieldGroup group;
};

std::vector<std::string> pending_ids(const std::vector<Pending>& pending) {
    std::vector<std::string> out;
    for (const auto& p : pending) out.push_back(detail_verdict::record_id(p.group, static_cast<std::size_t>(p.position)));
    return out;
}

std::vector<contracts::DesktopFieldGroup> pending_groups(const std::vector<Pending>& pending) {
    std::vector<contracts::DesktopFieldGroup> out;
    for (const auto& p : pending) out.push_back(p.group);
    return out;
}

}  // namespace

std::string pending_ids_text(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "'" : ", '") + id + "'";
    return "[" + out + "]";
}

void soft_finish_direct_detail(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                               FormResult& result, const std::string& warning) {
    direct_detail_log.warning("placement: soft finish direct detail form={} warning={}", response.form_code, warning);
    result.add_warning(warning);
    if (context.clear_view_print) context.clear_view_print();
    const auto closed = connection::close_all_forms(*context.desktop, context.menu());
    if (context.pause) context.pause->require_scan();
    if (!closed.closed)
        direct_detail_log.warning("placement: soft finish left open forms form={} remaining={}", response.form_code, closed.remaining);
}

std::pair<bool, MaybeElement> try_advance_direct_detail(const FormRunContext& context, const Element& detail_window,
                                                        const contracts::DesktopScreen& screen,
                                                        const contracts::DesktopRecordListConfig& list) {
    if (!screen.next_instance) return {false, detail_window};
    const auto before = detail_matcher::read_direct_detail_signature(detail_window, screen, list);
    const auto outcome = advance_detail_instance(context, detail_window, screen, list);
    if (outcome.error || !outcome.advanced || !outcome.window) {
        if (outcome.error)
            direct_detail_log.warning("placement: could not advance direct detail instance \u2014 {} (live window hwnd={})",
                                      *outcome.error, connection::get_hwnd(outcome.window));
        return {false, outcome.window};
    }
    const auto after = detail_matcher::read_direct_detail_signature(outcome.window, screen, list);
    if (after == before) return {false, outcome.window};
    if (screen.signal_key && !screen.signal_key->empty()) {
        const auto [shows, detected] = detection::verify_signal(outcome.window, *screen.signal_key);
        if (!shows) {
            direct_detail_log.warning("placement: next-instance left the screen next={} expected={} detected={} \u2014 not treating "
                                      "it as an advance",
                                      screen.next_instance->value, *screen.signal_key, detected.value_or("None"));
            return {false, std::nullopt};
        }
    }
    direct_detail_log.info("placement: advanced direct detail instance next={}", screen.next_instance->value);
    return {true, outcome.window};
}

std::pair<bool, Element> try_create_direct_detail_record(const FormRunContext& context, const Element& detail_window,
                                                         const contracts::DesktopScreen& screen,
                                                         const contracts::DesktopRecordListConfig& list) {
    if (!screen.next_instance) return {false, detail_window};
    const auto& desktop = *context.desktop;
    const auto hwnd = connection::get_hwnd(detail_window);
    const bool gone = connection::window_is_gone(desktop, hwnd);
    const auto before = detail_matcher::read_direct_detail_signature(detail_window, screen, list);
    direct_detail_log.info("placement: creating a record via Page Down hwnd={} window_gone={} signature={}", hwnd, gone ? "True" : "False",
                           detail_matcher::describe_signature(before));
    if (gone) {
        direct_detail_log.warning("placement: refusing Page Down \u2014 hwnd={} no longer names a window, so the keystroke would post to "
                                  "nothing and the wait could never end. The caller handed over a detail form Drake has already closed.",
                                  hwnd);
        return {false, detail_window};
    }
    if (!focus_free::post_page_down(desktop, detail_window)) {
        direct_detail_log.warning("placement: could not post Page Down to create a record hwnd={}", hwnd);
        return {false, detail_window};
    }
    auto& clock = *desktop.clock();
    const auto start = clock.now();
    int polls = 0;
    while (clock.seconds_since(start) < waits::NEW_RECORD_WAIT_SECONDS) {
        clock.sleep_for(timed_call::seconds(waits::POLL_INTERVAL_SECONDS));
        ++polls;
        const auto now = detail_matcher::read_direct_detail_signature(detail_window, screen, list);
        if (now == before) continue;
        if (screen.signal_key && !screen.signal_key->empty()) {
            const auto [shows, detected] = detection::verify_signal(detail_window, *screen.signal_key);
            if (!shows) {
                direct_detail_log.warning("placement: Page Down left the screen expected={} got={}", *screen.signal_key,
                                          detected.value_or("None"));
                return {false, detail_window};
            }
        }
        direct_detail_log.info("placement: created a new record via Page Down hwnd={} after {} poll(s) signature {} -> {}", hwnd, polls,
                               detail_matcher::describe_signature(before), detail_matcher::describe_signature(now));
        return {true, detail_window};
    }
    direct_detail_log.warning("placement: Page Down did not produce a new record within {}s \u2014 hwnd={} still_alive={} polls={} "
                              "signature stayed {}. Drake accepted the keystroke and the identity fields never changed.",
                              waits::NEW_RECORD_WAIT_SECONDS, hwnd, connection::window_is_gone(desktop, hwnd) ? "False" : "True", polls,
                              detail_matcher::describe_signature(before));
    return {false, detail_window};
}

void execute_direct_detail_match(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& detail_window, const std::vector<contracts::DesktopFieldGroup>& groups,
                                 std::stop_token cancel, FormResult& result, bool is_resume) {
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < groups.size(); ++i) pending.push_back({static_cast<int>(i), groups[i]});
    const int max_steps = std::max(5 * static_cast<int>(groups.size()), 10);
    const int max_created = static_cast<int>(groups.size());
    const auto signal = expected_signal(screen, response.form_code);
    const auto callback = attached_resolve_rows(context);
    int created = 0;
    MaybeElement live = detail_window;

    // A record made (or a page advanced to) counts as one step; answers false when neither worked.
    const auto make_record = [&]() {
        if (created >= max_created || !live) return false;
        auto [made, window] = try_create_direct_detail_record(context, *live, screen, list);
        if (!made) return false;
        ++created;
        live = window;
        return true;
    };

    for (int step = 0; step < max_steps; ++step) {
        if (pending.empty() || cancel.stop_requested() || dialogs::stop_if_paused(result)) return;
        if (!live) {
            soft_finish_direct_detail(context, response, result,
                                      "Could not navigate to remaining direct detail instances for pending groups " +
                                          pending_ids_text(pending_ids(pending)) + "; continuing run");
            return;
        }
        const auto candidates = pending_groups(pending);
        auto decision = detail_matcher::decide_direct_detail(*live, screen, list, candidates, false, callback,
                                                             response.form_code);
        if (decision.outcome == DirectDetailOutcome::MISMATCH && is_resume) {
            direct_detail_log.info("placement: resume retrying direct detail with identity-only match form={}", response.form_code);
            decision = detail_matcher::decide_direct_detail(*live, screen, list, candidates, true, callback,
                                                            response.form_code);
        }
        direct_detail_log.info("placement: direct detail decision form={} outcome={} pending={}", response.form_code,
                               detail_matcher::outcome_value(decision.outcome), pending_ids_text(pending_ids(pending)));

        if (decision.outcome == DirectDetailOutcome::AMBIGUOUS) {
            soft_finish_direct_detail(context, response, result,
                                      "Direct detail form matched more than one pending payload group");
            return;
        }
        if (decision.outcome == DirectDetailOutcome::MISMATCH) {
            auto [advanced, window] = try_advance_direct_detail(context, *live, screen, list);
            if (advanced) {
                live = window;
                continue;
            }
            live = window;
            if (make_record()) continue;
            soft_finish_direct_detail(context, response, result,
                                      "Direct detail did not match pending payload groups " +
                                          pending_ids_text(pending_ids(pending)) + "; continuing run");
            return;
        }
        if (decision.outcome == DirectDetailOutcome::BLANK &&
            !contracts::group_carries_detail_identity(list, pending.front().group.fields)) {
            soft_finish_direct_detail(context, response, result,
                                      "Blank detail form reached with a payload group carrying no identity fields; "
                                      "leaving it unentered rather than creating a record");
            return;
        }
        const std::size_t target = decision.outcome == DirectDetailOutcome::BLANK ? 0 : *decision.matched_index;
        const auto failed_before = result.fields_failed;
        const auto errors_before = result.errors.size();
        const auto& placed = pending[target];
        if (fill_detail_group(context, *live, screen, placed.group, cancel, result, signal)) return;
        if (!row_iteration_succeeded(result, failed_before, errors_before)) return;
        record_group_completion(result, placed.position, placed.group);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(target));
        if (pending.empty()) return;

        auto [advanced, window] = try_advance_direct_detail(context, *live, screen, list);
        live = window;
        if (advanced) continue;
        if (make_record()) continue;
        soft_finish_direct_detail(context, response, result,
                                  "Could not navigate to remaining direct detail instances for pending groups " +
                                      pending_ids_text(pending_ids(pending)) + "; continuing run");
        return;
    }
    if (!pending.empty())
        soft_finish_direct_detail(context, response, result,
                                  "Could not complete all direct detail instances before navigation limit; pending "
                                  "groups " +
                                      pending_ids_text(pending_ids(pending)) + "; continuing run");
}

}  // namespace lumenook_desktop::automation::drake::placement

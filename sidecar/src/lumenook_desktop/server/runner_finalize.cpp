// How a run ends: the post-run clean-up of Drake (and, in a bulk queue, the close of the return back to
// Drake's client manager), every failure result, and the one terminal result. The terminal result is
// the last thing a run sends: the back end refuses the run's token from then on.
#include <algorithm>
#include <exception>
#include <utility>

#include <common/assign_or_return.hpp>

#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "lumenook_desktop/server/runner_internal.hpp"

namespace lumenook_desktop::server::runner {

using detail::join;
using detail::log;
using detail::py_bool;

bool reports_saved_values(const contracts::LastResult& result) {
    const auto& items = result.details.items;
    return result.fields_written > 0 || !result.completed_row_indices.empty() || !result.completed_data_ids.empty() ||
           std::any_of(items.begin(), items.end(), [](const auto& item) { return item.second == automation::drake::OUTCOME_WRITTEN; });
}

contracts::LastResult unsaved_screen_result(contracts::LastResult sent) {
    for (auto& [auto_id, outcome] : sent.details.items) {
        if (outcome != automation::drake::OUTCOME_WRITTEN) continue;
        outcome = std::string(automation::drake::OUTCOME_FAILED) + ": " + SCREEN_NOT_SAVED;
        sent.errors.push_back(auto_id + ": " + SCREEN_NOT_SAVED);
    }
    sent.fields_failed += sent.fields_written;
    sent.fields_written = 0;
    sent.completed_row_indices.clear();
    sent.completed_data_ids.clear();
    sent.success = false;
    return sent;
}

void RunWorker::note_result_on_open_screen(const contracts::LastResult& result, const std::string& label) {
    // A result that wrote nothing leaves the one before it standing: its form either never touched
    // Drake (that screen is still open) or closed that screen on its way in (and the count shows it).
    if (!reports_saved_values(result)) return;
    ResultOnOpenScreen kept{result, label, adapter_->screens_cleared(), given_up_sorted()};
    std::lock_guard lock(open_screen_mu_);
    open_screen_result_ = std::move(kept);
}

std::optional<RunWorker::Withdrawn> RunWorker::withdraw_unsaved_result(const adapters::DrakeDesktopAdapter* adapter) {
    std::optional<ResultOnOpenScreen> kept;
    {
        std::lock_guard lock(open_screen_mu_);
        kept = std::exchange(open_screen_result_, std::nullopt);
    }
    // A close that left no screen open since the result was built saved what the form wrote.
    if (!kept || !adapter || adapter->screens_cleared() != kept->cleared_at) return std::nullopt;
    const std::string form_code = kept->result.form_code;
    log().warning("RunWorker: the run ends with form {}'s screen still open in Drake, unsaved; its result is withdrawn",
                  form_code);
    const Withdrawn withdrawn{"Form " + form_code + " (" + kept->label + "): " + SCREEN_NOT_SAVED +
                                  " \u2014 its values are not in the return. Check this screen in Drake.",
                              kept->result.fields_written};
    // Sent as the closing traversal sends a form's result again; only the report matters.
    const auto corrected = unsaved_screen_result(std::move(kept->result));
    if (const auto told = client_->get_form(std::nullopt, corrected, std::nullopt, false, kept->given_up);
        !told && !is_no_forms_remaining(told.error())) {
        log().warning("RunWorker: withdrawing form {}'s result failed: {}", form_code, told.error().message);
    }
    return withdrawn;
}

void RunWorker::withdraw_unsaved_result(Totals& totals) {
    const auto withdrawn = withdraw_unsaved_result(adapter_.get());
    if (!withdrawn) return;
    totals.written -= withdrawn->fields;
    totals.failed += withdrawn->fields;
    totals.errors.push_back(withdrawn->error);
}

void RunWorker::set_safe_to_advance(bool safe) {
    if (safe_to_advance_ == std::optional(false)) return;  // once false, stays false
    safe_to_advance_ = safe;
}

RunWorker::Step<PostRunCleanupOutcome> RunWorker::finalize_owned_return() {
    PostRunCleanupOutcome outcome;
    if (finalize_done_) {
        outcome.close_attempted = context_.sequential && return_owned_;
        outcome.close_succeeded = safe_to_advance_ != std::optional(false);
        return outcome;
    }
    if (!return_owned_) {
        finalize_done_ = true;
        set_safe_to_advance(true);
        return outcome;
    }
    log().info("RunWorker: starting post-run finalize run_id={}", context_.run_id);

    while (true) {
        const auto cleaned = adapter_->cleanup_after_run(cancel_.get_token());
        if (!cleaned.user_pause_required) {
            outcome.cleanup_errors.insert(outcome.cleanup_errors.end(), cleaned.errors.begin(),
                                          cleaned.errors.end());
            if (!cleaned.errors.empty()) outcome.close_succeeded = false;
            break;
        }
        LUMENOOK_ASSIGN_OR_RETURN(const bool got_past, traverse_closing_pause(cleaned.pause_dialog));
        if (got_past) continue;
        if (!context_.sequential) {
            // A single run waits for the preparer: Resume runs the clean-up again, Cancel ends the run.
            LUMENOOK_ASSIGN_OR_RETURN(const bool resumed, cleanup_pause(cleaned));
            if (resumed) continue;
            break;
        }
        // A bulk run never shows this pause: the queue stops instead of waiting for a preparer who
        // is not there, and the dialog is reported among the run's errors.
        const auto& dialog = cleaned.pause_dialog;
        outcome.cleanup_errors.push_back(dialog && !dialog->message_preview.empty()
                                             ? dialog->message_preview
                                             : "Post-run cleanup requires manual action in Drake");
        outcome.close_succeeded = false;
        break;
    }

    if (!context_.sequential) {
        finalize_done_ = true;
        set_safe_to_advance(true);
        return PostRunCleanupOutcome{outcome.cleanup_errors, false, outcome.close_succeeded, {}};
    }
    outcome.close_attempted = true;
    if (cancel_requested()) {
        outcome.close_errors.push_back("Run cancelled before return close");
        outcome.close_succeeded = false;
    } else if (outcome.cleanup_errors.empty()) {
        outcome.close_errors = run_close_return_to_main();
        outcome.close_succeeded = outcome.close_errors.empty();
    }
    finalize_done_ = true;
    set_safe_to_advance(outcome.safe_to_advance());
    log().info("RunWorker: sequential finalize finished run_id={} safe_to_advance={}", context_.run_id,
               py_bool(outcome.safe_to_advance()));
    return outcome;
}

RunWorker::Step<bool> RunWorker::cleanup_pause(const FormResult& cleaned) {
    // The pause belongs to the last form, whose screen the clean-up could not close.
    const std::string form_code = last_result_sent_ ? last_result_sent_->form_code : current_form().value_or("");
    LUMENOOK_ASSIGN_OR_RETURN(const bool paused, enter_user_pause(cleaned.pause_dialog, form_code,
                                                                  cleaned.pause_raised_monotonic, /*synthetic=*/false));
    if (!paused) log().info("RunWorker: the clean-up's dialog closed by itself; cleaning up again");
    wait_for_resume();
    finish_pause_cycle();
    take_resume_action();  // Resume and Skip alike run the clean-up again
    if (cancel_requested()) {
        set_state(RunState::Cancelled);
        return false;
    }
    return true;
}

RunWorker::Step<bool> RunWorker::traverse_closing_pause(const std::optional<BlockingDialog>& dialog) {
    // The required-fields pop-up belongs to leaving a screen; for the last form that is the clean-up,
    // after its pass was reported. Its issue is reported with that form's result once more.
    if (!last_result_sent_) return false;
    const std::string form_code = last_result_sent_->form_code;
    if (!popups_.try_traverse_closing(*adapter_, dialog, form_code, field_maps_by_signal_)) return false;
    contracts::LastResult again = *last_result_sent_;
    again.issues = issues_.for_wire(form_code);
    // Only the report matters, not the form the answer names.
    if (auto reported = fetch_next_form(again); !reported) return tl::unexpected(std::move(reported.error()));
    return true;
}

std::vector<std::string> RunWorker::run_close_return_to_main() {
    log().info("RunWorker: closing return to main shell run_id={}", context_.run_id);
    const auto closed = adapter_->close_return_to_main(cancel_.get_token());
    if (closed.user_pause_required) {
        return {closed.errors.empty() ? std::string(COULD_NOT_CLOSE_RETURN) : join(closed.errors, "; ")};
    }
    if (!closed.errors.empty()) {
        log().warning("RunWorker: closing the return reported {} error(s)", closed.errors.size());
    }
    return closed.errors;
}

std::vector<std::string> RunWorker::with_cleanup_errors(const std::string& message,
                                                        const PostRunCleanupOutcome& outcome) {
    std::vector<std::string> errors{message};
    if (message != join(outcome.close_errors, "; ")) {
        errors.insert(errors.end(), outcome.close_errors.begin(), outcome.close_errors.end());
    }
    errors.insert(errors.end(), outcome.cleanup_errors.begin(), outcome.cleanup_errors.end());
    return errors;
}

tl::unexpected<RunWorker::RunExit> RunWorker::fail(const std::string& message, const std::string& kind,
                                                   std::optional<bool> safe_to_advance,
                                                   std::optional<std::vector<std::string>> extra_errors) {
    const bool safe = safe_to_advance.value_or(!context_.sequential);
    set_state(RunState::Failed);
    set_safe_to_advance(safe);
    log().error("RunWorker failure [{}]: {}", kind, message);

    contracts::FailureEvent failure;
    failure.run_id = context_.run_id;
    failure.failure_kind = kind;
    failure.message = automation::drake::cut_message(message);
    failure.timestamp = clock_->system_now();
    progress_callback_(failure);

    contracts::RunResult result;
    result.run_id = context_.run_id;
    result.state = wire_name(RunState::Failed);
    result.errors = automation::drake::listed_messages(extra_errors ? *extra_errors : std::vector<std::string>{message});
    // Told now or never: the back end takes nothing of the run after its result.
    if (const auto withdrawn = withdraw_unsaved_result(adapter_.get())) result.errors.push_back(withdrawn->error);
    result.safe_to_advance = safe;
    result.completed_at = clock_->system_now();
    progress_callback_(result);
    // The frame that closes the timeline names a failed return setup (a cancel is no failure to show).
    return stop_with(result, in_return_setup() && kind != "cancelled" ? std::optional<std::string>("failed")
                                                                      : std::nullopt);
}

tl::unexpected<RunWorker::RunExit> RunWorker::fail_with_finalize(const std::string& message,
                                                                 const std::string& kind) {
    if (!(context_.sequential && return_owned_)) return fail(message, kind, !context_.sequential);
    auto outcome = finalize_owned_return();
    if (!outcome) return tl::unexpected(std::move(outcome.error()));
    if (outcome->safe_to_advance()) return fail(message, kind, true);
    const std::string close_message =
        outcome->close_errors.empty() ? COULD_NOT_CLOSE_RETURN : join(outcome->close_errors, "; ");
    return fail(close_message, "return_close_failed", false, with_cleanup_errors(message, *outcome));
}

tl::expected<void, client::BackendError> RunWorker::post_result(const contracts::RunResult& result,
                                                                std::optional<std::string> last_frame) {
    if (result_claimed_.exchange(true)) {
        log().warning("RunWorker: run_id={} already has its terminal result — state={} not posted", context_.run_id,
                      result.state);
        return {};
    }
    return send_result(result, std::move(last_frame));
}

tl::expected<void, client::BackendError> RunWorker::send_result(const contracts::RunResult& result,
                                                                std::optional<std::string> last_frame) {
    // The run screenshots close before the result: they take the last frame when one is named, stop
    // their heartbeat and drain their uploads, since the back end refuses the run's token once it has
    // the result.
    shots_.close(last_frame);
    return client_->post_event(result);
}

tl::unexpected<RunWorker::RunExit> RunWorker::stop_with(const contracts::RunResult& result,
                                                        std::optional<std::string> last_frame) {
    if (auto posted = post_result(result, std::move(last_frame)); !posted) {
        return tl::unexpected(RunExit{PostFailed{std::move(posted.error())}});
    }
    return tl::unexpected(RunExit{ResultPosted{result}});
}

void RunWorker::closing_steps(Totals& totals) {
    const RunState current = state();
    // A run that stopped short (cancelled, or failed) leaves Drake as the next run expects it: no picker
    // nor screen of its own left open, or what stayed open said.
    const bool stopped_short = cancel_requested() || current == RunState::Cancelled || current == RunState::Failed;
    if (return_owned_ && adapter_ && stopped_short) {
        try {
            const auto left = adapter_->close_after_stopped_run();
            for (const auto& error : left.errors) log().warning("RunWorker: after the run stopped: {}", error);
            totals.errors.insert(totals.errors.end(), left.errors.begin(), left.errors.end());
        } catch (const std::exception& e) {
            log().warning("RunWorker: closing Drake's screens after the run stopped failed: {}", e.what());
        }
    }
    if (context_.sequential && return_owned_ && !finalize_done_ && state::is_terminal(current)) {
        std::optional<PostRunCleanupOutcome> outcome;
        try {
            if (auto finalized = finalize_owned_return()) outcome = std::move(*finalized);
        } catch (...) {
            // Taken as a finalisation that could not finish, below.
        }
        if (!outcome) {
            log().error("RunWorker: finalize during finally failed run_id={}", context_.run_id);
            set_safe_to_advance(false);
        } else if (!outcome->safe_to_advance()) {
            if (current != RunState::Failed && current != RunState::Cancelled) {
                set_state(RunState::Failed);
                totals.errors.push_back(outcome->close_errors.empty() ? std::string(COULD_NOT_CLOSE_RETURN)
                                                                      : outcome->close_errors.front());
            }
            set_safe_to_advance(false);
        }
    }
    stop_dialog_watcher();
    if (adapter_) {
        try {
            adapter_->restore_focus();
        } catch (...) {
            // Bringing Drake forward is a courtesy; it never fails the run.
        }
    }
    shots_.close(std::nullopt);
    drop_step_label();
}

tl::expected<contracts::RunResult, client::BackendError> RunWorker::final_result(Totals& totals) {
    if (cancel_requested() && state() == RunState::Running) set_state(RunState::Cancelled);
    for (const auto& form_code : no_progress_order_) {
        if (forms_given_up_.count(form_code)) continue;
        const std::string text = "Form " + form_code +
                                 " wrote nothing and still had data to enter — its data was left unfilled. Check "
                                 "this screen in Drake.";
        log().warning("RunWorker: {}", text);
        totals.errors.push_back(text);
    }
    RunState final_state = state();
    // Every state but these two is judged by the errors, a queue that ended at the back end's
    // no-forms-remaining answer included: a run with errors must not read as a clean success.
    if (final_state != RunState::Cancelled && final_state != RunState::Failed) {
        final_state = totals.errors.empty() ? RunState::Completed : RunState::CompletedWithErrors;
    }
    set_state(final_state);

    bool safe = true;
    if (safe_to_advance_) {
        safe = *safe_to_advance_;
    } else if (final_state == RunState::Cancelled || final_state == RunState::Failed) {
        safe = !context_.sequential;
    }
    if (final_state == RunState::Cancelled && context_.sequential) safe = false;

    contracts::RunResult result;
    result.run_id = context_.run_id;
    result.state = wire_name(final_state);
    result.total_forms = totals.forms;
    result.total_fields = totals.fields;
    result.fields_written = totals.written;
    result.fields_skipped = totals.skipped;
    result.fields_failed = totals.failed;
    result.errors = automation::drake::listed_messages(totals.errors);
    result.safe_to_advance = safe;
    result.completed_at = clock_->system_now();
    const auto health = automation::drake::uia_find::HEALTH.run_total();
    log().info(
        "RunWorker: run finished state={} forms={} fields={} written={} skipped={} failed={} errors={} "
        "uia_unreachable={} uia_instant_failures={}",
        result.state, totals.forms, totals.fields, totals.written, totals.skipped, totals.failed, totals.errors.size(),
        health.unreachable, health.instant);
    progress_callback_(result);
    if (auto posted = post_result(result); !posted) return tl::unexpected(std::move(posted.error()));
    return result;
}

}  // namespace lumenook_desktop::server::runner

// The run worker's pauses: stopping for the preparer, waiting for Resume, Skip or Cancel, the cap on a
// pause that keeps coming back with the same message, and the run's own pauses when Drake is not on a
// surface it recognises.
#include <chrono>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "lumenook_desktop/server/runner.hpp"
#include "lumenook_desktop/server/runner_internal.hpp"

namespace lumenook_desktop::server::runner {

using detail::log;

namespace {

models::BlockingDialogPayload payload_of(const BlockingDialog& dialog) {
    return {dialog.rule_id, dialog.label, dialog.title, dialog.message_preview, dialog.class_name, dialog.user_action};
}

// A pause is "the same again" when both its rule and its message repeat.
std::string pause_signature(const std::optional<BlockingDialog>& dialog) {
    return dialog ? dialog->rule_id + "|" + dialog->message_preview : std::string("unknown_modal|");
}

void clear_pause_request(FormResult& result) {
    result.user_pause_required = false;
    result.pause_dialog.reset();
}

}  // namespace

// ---------------------------------------------------------------- views and the routes' entry

std::optional<models::BlockingDialogPayload> RunWorker::blocking_dialog() const {
    std::lock_guard lock(view_mu_);
    return blocking_dialog_;
}

bool RunWorker::identity_pause_pending() const {
    std::lock_guard lock(view_mu_);
    return identity_pause_pending_;
}

void RunWorker::request_resume(const std::string& action) {
    log().info("RunWorker: resume requested run_id={} action={}", context_.run_id, action);
    std::lock_guard lock(view_mu_);
    blocking_dialog_.reset();
    pending_resume_action_ = action;
    if (watcher_pause_latched_) watcher_resume_requested_ = true;
    if (action == "switch_return") identity_pause_pending_ = false;
    resume_gate_open_ = true;
    if (state_ == RunState::Paused) state_ = RunState::Running;
    resume_cv_.notify_all();
}

// ---------------------------------------------------------------- the pause cycle

void RunWorker::log_pause_hop(std::optional<double> raised_at, const char* hop) const {
    if (!raised_at) return;
    const double now = std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
    const double elapsed = now - *raised_at;
    const auto level = elapsed >= PAUSE_HOP_SLOW_SECONDS ? logging::Level::Warning : logging::Level::Info;
    if (log().enabled(level)) {
        log().log(level, fmt::format("RunWorker: pause hop={} elapsed_since_raised={:.3f}s", hop, elapsed));
    }
}

RunWorker::Step<bool> RunWorker::enter_user_pause(const std::optional<BlockingDialog>& dialog,
                                                  const std::string& form_code, std::optional<double> raised_at,
                                                  bool /*synthetic*/) {
    log_pause_hop(raised_at, "enter_user_pause");
    // Only a pause the dialog watcher saw can have closed by itself before the run shows it, and no
    // watcher feeds this run; a dialog the adapter found always pauses. The dialog is shown as the
    // adapter read it.
    log_pause_hop(raised_at, "enriched");
    std::optional<models::BlockingDialogPayload> payload;
    {
        std::lock_guard lock(view_mu_);
        if (watcher_pause_latched_ && watcher_resume_requested_) {
            log().info("RunWorker: applying early watcher resume form={}", form_code);
            return false;
        }
        if (dialog) blocking_dialog_ = payload_of(*dialog);
        payload = blocking_dialog_;
        state_ = RunState::Paused;
        resume_gate_open_ = false;
    }

    contracts::PauseEvent event;
    event.run_id = context_.run_id;
    event.form_code = form_code;
    if (payload) {
        event.rule_id = payload->rule_id;
        event.label = payload->label;
        event.title = payload->title;
        event.message_preview = payload->message_preview;
        event.user_action = payload->user_action;
    } else {
        event.rule_id = "unknown_modal";
        event.label = "Unknown dialog";
    }
    event.timestamp = clock_->system_now();
    progress_callback_(event);
    if (auto posted = client_->post_event(event); !posted) {
        return tl::unexpected(RunExit{GuardFailure{posted.error().message, posted.error()}});
    }
    log_pause_hop(raised_at, "pause_event_posted");
    shots_.pause();
    return true;
}

void RunWorker::wait_for_resume() {
    const auto poll = std::chrono::duration_cast<lumenook::common::Duration>(
        std::chrono::duration<double>(RESUME_POLL_SECONDS));
    {
        std::unique_lock lock(view_mu_);
        while (!resume_gate_open_ && !cancel_requested()) {
            clock_->wait_for(lock, resume_cv_, poll, [this] { return resume_gate_open_ || cancel_requested(); });
        }
    }
    if (!cancel_requested()) shots_.resume();
}

void RunWorker::finish_pause_cycle() {
    std::lock_guard lock(view_mu_);
    watcher_pause_latched_ = false;
    watcher_resume_requested_ = false;
}

bool RunWorker::mid_fill_pause_exhausted(const std::string& form_code, const std::optional<BlockingDialog>& dialog) {
    const std::string signature = pause_signature(dialog);
    auto& count = mid_fill_pause_cycles_[form_code];
    if (last_pause_signature_[form_code] == signature && count > 0) {
        ++count;
    } else {
        last_pause_signature_[form_code] = signature;
        count = 1;
    }
    return count >= MAX_MID_FILL_PAUSE_CYCLES;
}

void RunWorker::forget_identical_pauses(const std::string& form_code) {
    mid_fill_pause_cycles_.erase(form_code);
    last_pause_signature_.erase(form_code);
}

std::string RunWorker::take_resume_action() {
    std::lock_guard lock(view_mu_);
    const std::string action = pending_resume_action_.value_or("resume");
    pending_resume_action_.reset();
    return action;
}

bool RunWorker::take_skip_request() {
    std::lock_guard lock(view_mu_);
    if (pending_resume_action_ != std::optional<std::string>("skip")) return false;
    pending_resume_action_.reset();
    return true;
}

// ---------------------------------------------------------------- a form pass that asks for a pause

RunWorker::Step<RunWorker::PassEnd> RunWorker::handle_pass_pause(FormResult& result,
                                                                  const contracts::DesktopFormResponse& response) {
    const std::string& form_code = response.form_code;
    const auto raised_at = result.pause_raised_monotonic;
    log_pause_hop(raised_at, "executor_returned");

    const auto outcome = popups_.try_traverse(*adapter_, result, response, field_maps_by_signal_);
    if (outcome && outcome->ok) {
        clear_pause_request(result);
        finish_pause_cycle();
        return outcome->continues_form ? PassEnd::Repeat : PassEnd::LeftScreen;
    }
    std::optional<BlockingDialog> dialog = result.pause_dialog;
    if (outcome && dialog && !outcome->failed_step.empty()) {
        dialog = failed_traversal_dialog(*dialog, outcome->failed_step);
    }

    if (mid_fill_pause_exhausted(form_code, dialog)) {
        log().warning("RunWorker: mid-fill pause cap hit form={} signature={} cap={}", form_code,
                      pause_signature(dialog), MAX_MID_FILL_PAUSE_CYCLES);
        clear_pause_request(result);
        result.add_error("Repeated Drake validation pause on form " + form_code + " after " +
                             std::to_string(MAX_MID_FILL_PAUSE_CYCLES) +
                             " attempts — field(s) keep failing validation.",
                         /*is_retryable=*/false);
        return PassEnd::Failed;
    }

    LUMENOOK_ASSIGN_OR_RETURN(const bool paused,
                              enter_user_pause(dialog, form_code, raised_at, /*synthetic=*/false));
    if (!paused) {
        result.add_warning(fmt::format("Drake raised a validation dialog on form {} and it closed before it could be "
                                       "shown — the offending field was left unwritten. Check this screen in Drake.",
                                       form_code));
    }
    wait_for_resume();
    finish_pause_cycle();
    clear_pause_request(result);
    if (cancel_requested()) {
        set_state(RunState::Cancelled);
        return PassEnd::Failed;  // the form loop ends at its cancel checkpoint
    }
    if (take_skip_request()) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool cleared, clear_for_skip(form_code));
        if (cleared) return PassEnd::Skipped;
        if (cancel_requested()) {
            set_state(RunState::Cancelled);
            return PassEnd::Failed;
        }
    }
    return PassEnd::Repeat;  // through `resume_form`
}

RunWorker::Step<bool> RunWorker::clear_for_skip(const std::string& form_code) {
    while (!cancel_requested()) {
        const auto problem = adapter_->clear_for_skip();
        if (!problem) {
            log().info("RunWorker: skip cleared Drake form={}", form_code);
            return true;
        }
        log().warning("RunWorker: skip refused form={} reason={}", form_code, *problem);
        const auto paused =
            enter_user_pause(surface_unproven_dialog(*problem), form_code, std::nullopt, /*synthetic=*/true);
        if (!paused) return tl::unexpected(paused.error());
        wait_for_resume();
        finish_pause_cycle();
        if (!take_skip_request()) return false;  // Resume or Cancel: no skip
    }
    return false;
}

// ---------------------------------------------------------------- return setup and give-ups

RunWorker::Step<bool> RunWorker::handle_return_setup_pause(const adapters::ReturnSetupResult& result) {
    const bool paused_now = state() == RunState::Paused;
    if ((!result.user_pause_required && !paused_now) || cancel_requested()) return false;
    if (!paused_now) {
        const auto paused =
            enter_user_pause(result.pause_dialog, RETURN_SETUP_FORM, std::nullopt, /*synthetic=*/false);
        if (!paused) return tl::unexpected(paused.error());
    } else if (result.pause_dialog) {
        std::lock_guard lock(view_mu_);
        blocking_dialog_ = payload_of(*result.pause_dialog);
    }
    wait_for_resume();
    finish_pause_cycle();
    return true;
}

RunWorker::Step<> RunWorker::identity_pause(const contracts::DesktopJobInitResponse& job,
                                            const adapters::ReturnSetupResult& result) {
    {
        std::lock_guard lock(view_mu_);
        identity_pause_pending_ = true;
    }
    const auto paused = enter_user_pause(result.pause_dialog, RETURN_SETUP_FORM, std::nullopt, /*synthetic=*/false);
    if (!paused) return tl::unexpected(paused.error());
    wait_for_resume();
    finish_pause_cycle();
    if (cancel_requested()) return post_plain_result(RunState::Cancelled);
    const std::string action = take_resume_action();
    if (action == "switch_return") {
        if (switch_return(job)) {
            return_owned_ = true;
            return {};
        }
        return fail("Failed to switch Drake to the expected return.", "identity_mismatch");
    }
    if (action == "use_current_return") {
        adapter_->confirm_return_identity();
        std::lock_guard lock(view_mu_);
        identity_pause_pending_ = false;
        return {};
    }
    return fail("Return identity mismatch requires Use this return or Switch return.", "identity_mismatch");
}

RunWorker::Step<> RunWorker::ensure_known_surface(const std::string& form_code) {
    while (!cancel_requested()) {
        const auto problem = adapter_->prove_known_surface();
        if (!problem) return {};
        log().warning("RunWorker: surface unproven after form={}: {}", form_code, *problem);
        const auto paused =
            enter_user_pause(surface_unproven_dialog(*problem), form_code, std::nullopt, /*synthetic=*/true);
        if (!paused) return tl::unexpected(paused.error());
        wait_for_resume();
        finish_pause_cycle();
        if (take_skip_request()) {
            const auto cleared = clear_for_skip(form_code);
            if (!cleared) return tl::unexpected(cleared.error());
        }
    }
    return {};
}

}  // namespace lumenook_desktop::server::runner

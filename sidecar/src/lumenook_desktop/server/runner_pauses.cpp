// The run worker's pauses: stopping for the preparer, waiting for Resume, Skip or Cancel, the cap on a
// pause that keeps coming back with the same message, and the run's own pauses when Drake is not on a
// surface it recognises.
#include <chrono>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "lumenook_desktop/server/runner_internal.hpp"

namespace lumenook_desktop::server::runner {

using detail::log;
namespace dialogs = automation::drake::dialogs;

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

std::optional<models::BlockingDialogPayload> RunWorker::watcher_pause_dialog() {
    std::lock_guard lock(view_mu_);
    if (watcher_pause_latched_) {
        // The watcher may since have replaced its canned dialog by one with Drake's own words.
        if (state_ == RunState::Paused && !watcher_resume_requested_) {
            if (const auto dialog = pause_signal_->detected_dialog()) blocking_dialog_ = payload_of(*dialog);
        }
        return std::nullopt;
    }
    // A /status poll between the preparer's answer and the run taking it up would otherwise close the
    // gate the answer opened, and the run would wait for a second answer nobody is asked for.
    if (own_pause_open_) return std::nullopt;
    if (state_ != RunState::Running || !pause_signal_->is_active()) return std::nullopt;
    const auto dialog = pause_signal_->detected_dialog();
    if (!dialog) return std::nullopt;
    // The form pass comes back with a dialog it may traverse; the traversal gets it past.
    if (is_traversable(dialog->rule_id) && current_form_ && traversal_budget_form_ == current_form_) return std::nullopt;
    blocking_dialog_ = payload_of(*dialog);
    state_ = RunState::Paused;
    resume_gate_open_ = false;
    watcher_pause_latched_ = true;
    watcher_resume_requested_ = false;
    watcher_latched_at_ = automation::drake::monotonic_seconds(*clock_);
    return blocking_dialog_;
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
    const double elapsed = automation::drake::monotonic_seconds(*clock_) - *raised_at;
    const auto level = elapsed >= PAUSE_HOP_SLOW_SECONDS ? logging::Level::Warning : logging::Level::Info;
    if (log().enabled(level)) {
        log().log(level, fmt::format("RunWorker: pause hop={} elapsed_since_raised={:.3f}s", hop, elapsed));
    }
}

RunWorker::Step<bool> RunWorker::enter_user_pause(const std::optional<BlockingDialog>& dialog,
                                                  const std::string& form_code, std::optional<double> raised_at,
                                                  bool synthetic) {
    log_pause_hop(raised_at, "enter_user_pause");
    // The preparer who closed the dialog and resumed while the pass was still out has answered it: the
    // dialog being gone by now is their doing, not the dialog closing by itself.
    if (early_watcher_resume(form_code)) return false;
    // Only a pause the dialog watcher saw can have closed by itself before the run shows it (the run's
    // own navigation often closes it); a dialog the adapter's scan found always pauses.
    if (!synthetic && dialog_self_closed()) {
        auto_recover_self_closed_pause(form_code);
        return false;
    }
    const auto shown = synthetic ? dialog : enrich_pause_dialog(dialog);
    log_pause_hop(raised_at, "enriched");
    std::optional<models::BlockingDialogPayload> payload;
    {
        std::lock_guard lock(view_mu_);
        if (early_watcher_resume_locked(form_code)) return false;
        if (shown) blocking_dialog_ = payload_of(*shown);
        payload = blocking_dialog_;
        state_ = RunState::Paused;
        resume_gate_open_ = false;
        own_pause_open_ = true;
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
    {
        std::lock_guard lock(view_mu_);
        own_pause_open_ = false;
        watcher_pause_latched_ = false;
        watcher_resume_requested_ = false;
        watcher_latched_at_.reset();
    }
    pause_signal_->clear();
}

bool RunWorker::early_watcher_resume_locked(const std::string& form_code) const {
    if (!watcher_pause_latched_ || !watcher_resume_requested_) return false;
    log().info("RunWorker: applying early watcher resume form={}", form_code);
    return true;
}

bool RunWorker::early_watcher_resume(const std::string& form_code) const {
    std::lock_guard lock(view_mu_);
    return early_watcher_resume_locked(form_code);
}

bool RunWorker::dialog_self_closed() {
    if (!pause_signal_->is_active() || pause_signal_->is_set()) return false;
    try {
        const auto scan = adapter_->has_blocking_dialog();
        // A look that could not be made keeps the pause: the run does not guess that the dialog went.
        return scan.status == dialogs::ScanStatus::none;
    } catch (const std::exception& e) {
        log().warning("RunWorker: blocking-dialog re-scan failed — {}", e.what());
        return false;
    }
}

void RunWorker::auto_recover_self_closed_pause(const std::string& form_code) {
    log().warning(
        "RunWorker: the watched dialog on form {} closed by itself — recovering automatically; the field that "
        "raised it is left unwritten",
        form_code);
    {
        std::lock_guard lock(view_mu_);
        blocking_dialog_.reset();
        watcher_pause_latched_ = false;
        watcher_resume_requested_ = false;
        watcher_latched_at_.reset();
        if (state_ == RunState::Paused) state_ = RunState::Running;
        resume_gate_open_ = true;
        resume_cv_.notify_all();
    }
    pause_signal_->clear();
}

std::optional<BlockingDialog> RunWorker::enrich_pause_dialog(const std::optional<BlockingDialog>& dialog) {
    if (!dialog) return dialog;
    try {
        return dialogs::enrich_help_dialog(desktop_, *dialog, field_maps_by_signal_);
    } catch (const std::exception& e) {
        log().warning("RunWorker: failed to enrich pause dialog rule={} — {}", dialog->rule_id, e.what());
        return dialog;
    }
}

void RunWorker::publish_traversal_budget(const std::string& form_code) {
    const bool budget = popups_.has_traversal_budget(form_code);
    std::lock_guard lock(view_mu_);
    traversal_budget_form_ = budget ? std::optional<std::string>(form_code) : std::nullopt;
}

// ---------------------------------------------------------------- the dialog watcher

void RunWorker::start_dialog_watcher(std::optional<long long> drake_pid) {
    // Without a desktop to look at, a watcher could never signal.
    if (!desktop_->has_uia() && !desktop_->win32()) return;
    dialogs::WatcherOptions options;
    if (drake_pid && *drake_pid > 0) options.drake_pid = static_cast<automation::drake::ProcessId>(*drake_pid);
    // The watcher's thread may outlive this worker when a stop times out: it holds only shared state.
    options.enricher = [desktop = desktop_, maps = published_maps_](const std::string& rule_id,
                                                                     const dialogs::WindowInfo& window) {
        adapters::ControlMaps copy;
        {
            std::lock_guard lock(maps->mu);
            copy = maps->maps;
        }
        return dialogs::enrich_watched_dialog(desktop, rule_id, window, copy);
    };
    options.probe = [desktop = desktop_] { return dialogs::fast_scan_uia_pause_dialogs(desktop); };
    std::lock_guard lock(watcher_mu_);
    watcher_ = std::make_unique<dialogs::DialogWatcher>(pause_signal_, desktop_, std::move(options));
    watcher_->start();
}

void RunWorker::stop_dialog_watcher() {
    std::lock_guard lock(watcher_mu_);
    if (watcher_) watcher_->stop();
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
    // The pause's time runs from its first sign: the watcher's latch when one stands, else now.
    {
        std::lock_guard lock(view_mu_);
        if (!result.pause_raised_monotonic) result.pause_raised_monotonic = watcher_latched_at_;
    }
    dialogs::mark_pause_raised(result, *clock_);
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
        // Kept apart from this pass's result: the pass is repeated, and the repeat's result is the one
        // reported, which must still say that a field was left unwritten.
        carried_warnings_.push_back(fmt::format("Drake raised a validation dialog on form {} and it closed before it "
                                                "could be shown — the offending field was left unwritten. Check this "
                                                "screen in Drake.",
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
    const bool latched_now = watcher_pause_dialog().has_value();
    auto dialog = result.pause_dialog;
    if (!dialog && latched_now) dialog = pause_signal_->detected_dialog();
    const bool paused_now = state() == RunState::Paused;
    const bool needed = result.user_pause_required || pause_signal_->is_active() || paused_now;
    if (!needed || cancel_requested()) return false;
    if (!paused_now) {
        const auto paused = enter_user_pause(dialog, RETURN_SETUP_FORM, std::nullopt, /*synthetic=*/false);
        if (!paused) return tl::unexpected(paused.error());
    } else if (dialog) {
        std::lock_guard lock(view_mu_);
        blocking_dialog_ = payload_of(*dialog);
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

#pragma once
// The run worker: one QuikPass fill run from the moment /run accepts it to its one terminal result.
// It asks the back end for the job, gets the client's return open through the platform adapter, walks
// the back end's form queue (payload, fill, judge, report, next), cleans Drake up and posts the result.
// The worker holds no Drake logic: every step on Drake is an adapter operation.
//
// `run` blocks the thread it is called on for the whole run (the process state's run task gives it a
// thread of its own), so the long Drake steps never hold up the request threads. The status views may be read from
// any thread while it runs; `request_cancel` may be called from any thread and never waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"
#include "lumenook_desktop/server/capture.hpp"
#include "lumenook_desktop/server/client.hpp"
#include "lumenook_desktop/server/contracts.hpp"
#include "lumenook_desktop/server/models.hpp"
#include "lumenook_desktop/server/runner_popups.hpp"
#include "lumenook_desktop/server/state.hpp"

namespace lumenook_desktop::server::runner {

inline constexpr int MAX_FORM_FAILURE_ATTEMPTS = 3;
inline constexpr int MAX_FORM_NO_PROGRESS_PASSES = 2;
inline constexpr int MAX_CONSECUTIVE_FORMS_GIVEN_UP = 3;
inline constexpr int MAX_MID_FILL_PAUSE_CYCLES = 3;
inline constexpr double PAUSE_HOP_SLOW_SECONDS = 1.0;
inline constexpr double RESUME_POLL_SECONDS = 0.2;
// The back-end client's own time-out plus ten seconds.
inline constexpr double RESOLVE_ROWS_WAIT_SECONDS = client::TIMEOUT_SECONDS + 10.0;

inline constexpr const char* RETURN_SETUP_FORM = "return_setup";
inline constexpr const char* COULD_NOT_CLOSE_RETURN = "Could not close the Drake return to the main page";
// Why a value the back end was told written is not in the return: the screen it was typed into was
// still open when the run ended, and Drake saves a screen only as it closes.
inline constexpr const char* SCREEN_NOT_SAVED = "Drake did not save the screen before the run ended";
inline constexpr const char* RUN_ABANDONED_MESSAGE =
    "Drake stopped answering and the run was cancelled without finishing its work in Drake. Check the return in "
    "Drake before the next run.";

// The result of one post-run finalisation.
struct PostRunCleanupOutcome {
    std::vector<std::string> cleanup_errors{};
    bool close_attempted = false;  // the return close belongs to this run (bulk queue)
    bool close_succeeded = true;
    std::vector<std::string> close_errors{};

    bool safe_to_advance() const { return !close_attempted || (close_succeeded && close_errors.empty()); }
};

// Every event the worker emits goes to the progress callback (Progress, Pause, Failure, RunResult);
// only progress, pause and result events are posted to the back end.
//
// Threads: the run's own thread runs `run` and everything it calls, the adapter's narration and
// callbacks included. The routes' threads call the views, `request_cancel` and `request_resume`. The
// members below are grouped by who may touch them; each group says so.
class RunWorker final : public state::RunWorker {
public:
    using RunState = state::RunState;

    // `adapter_registry` outlives the worker (the process keeps one for its life). Without an upload
    // client in `screenshots` the run takes no screenshots. `desktop` is the process's one holder of
    // the desktop seams, which the run's dialog watcher looks through; without it (or without seams in
    // it) no watcher runs and none ever signals.
    RunWorker(models::RunContext context, std::shared_ptr<client::BackendClient> client,
              state::ProgressCallback progress_callback, const adapters::AdapterRegistry& adapter_registry,
              std::shared_ptr<lumenook::common::Clock> clock, capture::ScreenshotSeams screenshots = {},
              automation::drake::DrakeDesktopPtr desktop = {});
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // Runs to the end and returns the terminal result that was posted. Fails only when that result
    // could not be posted after its retries; the caller then marks the worker failed.
    tl::expected<contracts::RunResult, client::BackendError> run_to_end();
    // The run task's body: `run_to_end`, with a stop of the task taken as a cancel; a result that could
    // not be posted is thrown, so that the task marks the run failed.
    void run(std::stop_token stop) override;
    // Cooperative: the run notices at its next checkpoint.
    void request_cancel() override;
    void force_failed() override;
    // From the run task's thread while the run's own thread is stuck: the run ends cancelled, its
    // watcher stopped and its result posted unless it has posted one.
    void abandon() override;

    // --- read-only views for /status ---
    RunState state() const override;
    std::optional<std::string> current_form() const override;
    std::optional<std::string> current_form_label() const override;
    std::optional<long long> total_forms() const override;
    bool supports_skip() const override;
    std::optional<std::string> current_timestep_id() const override;
    std::optional<models::DetailProgress> detail_progress() const override;
    bool cancel_requested() const override { return cancel_.stop_requested(); }
    // The run's adapter once created; null before.
    adapters::DrakeDesktopAdapter* adapter() override;
    // Drake's window geometry from the adapter, or empty before the adapter exists.
    std::optional<models::DrakeWindowState> window_state() override;

    // --- pauses (runner_pauses.cpp) ---
    std::optional<models::BlockingDialogPayload> blocking_dialog() const override;
    // Latches a pause the dialog watcher has seen while the run is running (unless the form pass will
    // traverse it); refreshes the shown dialog while a latch stands.
    std::optional<models::BlockingDialogPayload> watcher_pause_dialog() override;
    bool identity_pause_pending() const override;
    // Called by /resume after its own checks (a paused run, the action allowed).
    void request_resume(const std::string& action) override;

private:
    // How a step leaves the run before its end. Every step answers `Step<T>`: its value, or one of
    // these, which the step's caller hands straight back; `end_run` alone turns them into the run's
    // outcome, so a failure found deep in a pause or a clean-up ends the run the same way as one found
    // at the top. An adapter that raises is taken as a `GuardFailure` with its message.
    struct ResultPosted {  // the terminal result is posted already (a failure, or a job without forms)
        contracts::RunResult result;
    };
    struct GuardFailure {  // a back-end call failed: the run ends failed, or done when no form remains
        std::string text;
        std::optional<client::BackendError> backend;
    };
    struct PostFailed {  // the terminal result could not be posted after its retries
        client::BackendError error;
    };
    using RunExit = std::variant<ResultPosted, GuardFailure, PostFailed>;
    template <class T = void>
    using Step = tl::expected<T, RunExit>;

    // A back-end answer, or the guard failure its error is.
    template <class T>
    static Step<T> must(client::Result<T> result) {
        if (!result) return tl::unexpected(RunExit{GuardFailure{result.error().message, result.error()}});
        return std::move(*result);
    }

    struct Totals {
        std::int64_t forms = 0;
        std::int64_t fields = 0;
        std::int64_t written = 0;
        std::int64_t skipped = 0;
        std::int64_t failed = 0;
        std::vector<std::string> errors;
    };
    // How a form pass ended: normally, to be repeated (a pop-up got past with the form still on
    // screen), as a screen Drake left, failed without retry, or skipped by the preparer.
    enum class PassEnd { Done, Repeat, LeftScreen, Failed, Skipped };

    // --- the run (runner.cpp) ---
    // Creates the adapter and asks its preflight, before Drake is touched.
    Step<> open_adapter();
    Step<> guarded(Totals& totals);
    // Ends a run that left early: closing steps and the posted result, or the run's failure recorded
    // and the final result.
    tl::expected<contracts::RunResult, client::BackendError> end_run(RunExit exit, Totals& totals);
    Step<> return_setup(const contracts::DesktopJobInitResponse& job);
    bool switch_return(const contracts::DesktopJobInitResponse& job);
    Step<> form_loop(const contracts::DesktopJobInitResponse& job, Totals& totals);
    Step<> give_up_form(const std::string& form_code, const contracts::DesktopFormResponse& response,
                        const FormResult& result, bool skipped, contracts::LastResult& last_result, Totals& totals);
    contracts::LastResult build_last_result(const std::string& form_code, const FormResult& result, bool success,
                                            std::optional<int> attempt);
    // The next pending form after reporting `last_result`; empty when the queue is done.
    Step<std::optional<std::string>> fetch_next_form(const std::optional<contracts::LastResult>& last_result);
    contracts::UiaHealth take_uia_health(const std::string& form_code);
    void remember_control_maps(const contracts::DesktopFormResponse& response);
    void assign_timestep(const std::string& timestep_id);
    std::vector<std::string> given_up_sorted() const;
    contracts::DesktopResolveRowsResponse sync_resolve_rows(const std::string& form_code,
                                                            const std::vector<contracts::DesktopResolveGroup>& groups,
                                                            const std::vector<contracts::DesktopGridRow>& grid_rows,
                                                            const contracts::DesktopDetailCheck* detail_check);
    void set_form_step_detail(const std::string& step);
    void set_return_setup_detail(const std::string& detail);
    void report_detail_progress(const std::string& label, int done, int total);
    tl::expected<contracts::RunResult, client::BackendError> final_result(Totals& totals);
    // Sets the state and leaves the run with a posted result that carries nothing but it.
    tl::unexpected<RunExit> post_plain_result(RunState state);
    // The closing steps, then the final result.
    tl::expected<contracts::RunResult, client::BackendError> finish(Totals& totals);

    // --- pauses (runner_pauses.cpp) ---
    Step<PassEnd> handle_pass_pause(FormResult& result, const contracts::DesktopFormResponse& response);
    // Whether the run really paused (a resume that arrived early for the same dialog does not).
    Step<bool> enter_user_pause(const std::optional<BlockingDialog>& dialog, const std::string& form_code,
                                std::optional<double> raised_at, bool synthetic);
    void wait_for_resume();
    void finish_pause_cycle();
    bool mid_fill_pause_exhausted(const std::string& form_code, const std::optional<BlockingDialog>& dialog);
    bool take_skip_request();
    std::string take_resume_action();
    Step<bool> clear_for_skip(const std::string& form_code);
    // True when the run paused on setup's result and setup must be tried again.
    Step<bool> handle_return_setup_pause(const adapters::ReturnSetupResult& result);
    // The preparer's choice on another client's open return; a value when setup may go on.
    Step<> identity_pause(const contracts::DesktopJobInitResponse& job, const adapters::ReturnSetupResult& result);
    Step<> ensure_known_surface(const std::string& form_code);
    void log_pause_hop(std::optional<double> raised_at, const char* hop) const;
    void forget_identical_pauses(const std::string& form_code);
    // A watcher pause the preparer has already resumed (logged once when it is taken); the locked form
    // needs view_mu_ held.
    bool early_watcher_resume(const std::string& form_code) const;
    bool early_watcher_resume_locked(const std::string& form_code) const;
    // Whether a pause owed to the watcher has lost its dialog: the signal no longer sees it and a live
    // scan finds none (an unanswered scan is not taken for "gone").
    bool dialog_self_closed();
    void auto_recover_self_closed_pause(const std::string& form_code);
    // Drake's own words for the dialog at the pause, or the dialog as it was.
    std::optional<BlockingDialog> enrich_pause_dialog(const std::optional<BlockingDialog>& dialog);
    // Publishes, for /status's latch, whether the form's pop-ups may still be traversed.
    void publish_traversal_budget(const std::string& form_code);

    // --- the dialog watcher (runner_pauses.cpp) ---
    void start_dialog_watcher(std::optional<long long> drake_pid);
    void stop_dialog_watcher();

    // --- finalisation and the terminal result (runner_finalize.cpp) ---
    Step<PostRunCleanupOutcome> finalize_owned_return();
    Step<bool> traverse_closing_pause(const std::optional<BlockingDialog>& dialog);
    // A single run's clean-up pause: shown, then waited out; false once the run is cancelled.
    Step<bool> cleanup_pause(const FormResult& cleaned);
    std::vector<std::string> run_close_return_to_main();
    // Records the failure, posts its result and leaves the run with it.
    tl::unexpected<RunExit> fail(const std::string& message, const std::string& kind,
                                 std::optional<bool> safe_to_advance = std::nullopt,
                                 std::optional<std::vector<std::string>> extra_errors = std::nullopt);
    tl::unexpected<RunExit> fail_with_finalize(const std::string& message, const std::string& kind);
    // Errors of a failure decided at finalisation: the message, then what the clean-up and close said.
    std::vector<std::string> with_cleanup_errors(const std::string& message, const PostRunCleanupOutcome& outcome);
    // Posts the terminal result, unless one has been (`result_claimed_`); fails when it could not be
    // posted after its retries.
    tl::expected<void, client::BackendError> post_result(const contracts::RunResult& result,
                                                         std::optional<std::string> last_frame = std::nullopt);
    // The posting itself, for a caller that has taken the claim.
    tl::expected<void, client::BackendError> send_result(const contracts::RunResult& result,
                                                         std::optional<std::string> last_frame);
    // Posts `result` and leaves the run with it.
    tl::unexpected<RunExit> stop_with(const contracts::RunResult& result,
                                      std::optional<std::string> last_frame = std::nullopt);
    void closing_steps(Totals& totals);
    // Keeps `result` (of the form labelled `label`) as the one whose screen is open in Drake, unless it
    // tells of nothing Drake would have had to save.
    void note_result_on_open_screen(const contracts::LastResult& result, const std::string& label);
    // When the screen of the kept result has not been closed since (so Drake never saved it), tells the
    // back end so through the next-form call and answers the run's error about it; otherwise nothing.
    // Safe from `abandon`'s thread: it reads only the kept record, the adapter's count and the client.
    struct Withdrawn {
        std::string error;           // the run's error about it
        std::int64_t fields = 0;     // the values it had told written
    };
    std::optional<Withdrawn> withdraw_unsaved_result(const adapters::DrakeDesktopAdapter* adapter);
    // The same on the run's thread, with the run's totals counted anew (written values become failed).
    void withdraw_unsaved_result(Totals& totals);
    void set_safe_to_advance(bool safe);

    // --- where the run screenshots plug in ---
    void take_frame(const std::string& phase);

    // --- view fields ---
    void set_state(RunState state);
    void set_current_form(const std::string& form_code, const std::string& label);
    // The run has ended: the label keeps the form's name and drops the step that was under way, and
    // the step's progress goes.
    void drop_step_label();
    bool in_return_setup() const;

    // Set at construction and never changed: any thread reads them.
    const models::RunContext context_;
    const std::shared_ptr<client::BackendClient> client_;
    const state::ProgressCallback progress_callback_;
    const adapters::AdapterRegistry& registry_;
    const std::shared_ptr<lumenook::common::Clock> clock_;

    // Safe from any thread on their own: the cancel flag, the run screenshots (locked inside), the pause
    // signal the watcher latches and the adapter checks, and the desktop holder.
    std::stop_source cancel_;
    // Taken by the first terminal result to be posted: a run abandoned behind a hung Drake posts its
    // own, and its thread, should it ever come back, posts none after it.
    std::atomic<bool> result_claimed_{false};
    capture::RunScreenshots shots_;
    const std::shared_ptr<automation::drake::dialogs::PauseSignal> pause_signal_;
    const automation::drake::DrakeDesktopPtr desktop_;
    // The control maps as the watcher's enricher reads them: the run's thread publishes a copy after
    // every change; the watcher's thread copies it out. Shared, so an abandoned watcher thread keeps it.
    struct PublishedControlMaps {
        std::mutex mu;
        adapters::ControlMaps maps;
    };
    const std::shared_ptr<PublishedControlMaps> published_maps_ = std::make_shared<PublishedControlMaps>();

    // Guarded by view_mu_, reads included: what /status, /resume and /cancel read and change while the
    // run works. `adapter_` is written once, by the run's thread under the lock; that thread alone may
    // also read it without the lock. resume_cv_ waits on view_mu_.
    mutable std::mutex view_mu_;
    std::condition_variable_any resume_cv_;
    RunState state_ = RunState::Starting;
    std::optional<std::string> current_form_;
    std::optional<std::string> current_form_label_;
    std::string current_form_base_label_;
    std::optional<models::DetailProgress> detail_progress_;
    std::optional<long long> total_forms_;
    bool supports_skip_ = false;
    std::optional<std::string> current_timestep_id_;
    std::shared_ptr<adapters::DrakeDesktopAdapter> adapter_;
    std::optional<models::BlockingDialogPayload> blocking_dialog_;
    bool resume_gate_open_ = true;
    bool watcher_pause_latched_ = false;
    bool watcher_resume_requested_ = false;
    // From the run's own pause being shown until its cycle is finished: the dialog it paused for is
    // that pause's, answered or not, and the watcher may not latch it as a new one.
    bool own_pause_open_ = false;
    std::optional<std::string> pending_resume_action_;
    bool identity_pause_pending_ = false;
    std::optional<double> watcher_latched_at_;           // monotonic seconds of the standing latch
    std::optional<std::string> traversal_budget_form_;  // the form whose pop-ups may still be traversed

    // The last result built for a form whose screen may still be open (its screen then held what it
    // wrote), with the adapter's count of cleared screens when it was built and the forms given up by
    // then. The run's thread keeps it; the one who ends the run (that thread, or `abandon`) takes it.
    struct ResultOnOpenScreen {
        contracts::LastResult result;
        std::string label;
        std::uint64_t cleared_at = 0;
        std::vector<std::string> given_up;
    };
    std::mutex open_screen_mu_;
    std::optional<ResultOnOpenScreen> open_screen_result_;

    // The run's thread alone: no other thread reads or writes these.
    adapters::ControlMaps field_maps_by_signal_;
    std::optional<contracts::LastResult> last_result_sent_;
    FormIssueLog issues_;
    PopupPolicy popups_{issues_};
    int form_attempt_ = 0;
    std::map<std::string, int> form_failure_counts_;
    std::map<std::string, int> form_no_progress_counts_;
    std::vector<std::string> no_progress_order_;  // forms in the order their counts began
    std::set<std::string> forms_given_up_;
    int consecutive_forms_given_up_ = 0;
    // Warnings of a form's paused passes that the pass reported at the end must carry.
    std::vector<std::string> carried_warnings_;
    std::map<std::string, int> mid_fill_pause_cycles_;
    std::map<std::string, std::string> last_pause_signature_;
    bool watcher_started_ = false;
    // The run's thread starts the watcher; it or `abandon` stops it, under watcher_mu_.
    std::mutex watcher_mu_;
    std::unique_ptr<automation::drake::dialogs::DialogWatcher> watcher_;
    bool return_owned_ = false;
    bool finalize_done_ = false;
    std::optional<bool> safe_to_advance_;
};

// A form's result as it stands once its screen turned out never to have been saved: not a success, every
// value told "written" failed with SCREEN_NOT_SAVED, no row or record completed, the counts to match.
contracts::LastResult unsaved_screen_result(contracts::LastResult sent);
// Whether a result tells the back end of anything Drake would have had to save: a value written, a
// row or record completed.
bool reports_saved_values(const contracts::LastResult& result);

// Creates a run's back-end client (with the run's automation token) and its worker, for /run.
// `screen` is where the run screenshots come from; without it every event frame is recorded as
// "window_not_visible".
// `desktop` is the process's one holder of the desktop seams, handed to every run's worker.
state::RunStarter make_run_starter(std::shared_ptr<lumenook::common::HttpClient> http,
                                   std::shared_ptr<lumenook::common::Clock> clock,
                                   client::EnvLookup env = client::process_environment(),
                                   capture::ScreenSeams screen = {}, automation::drake::DrakeDesktopPtr desktop = {});

// Whether a failed form request is the back end's answer that no form remains for the client: 400 or
// 500 with a JSON `message` that mentions it in any letter case.
bool is_no_forms_remaining(const client::BackendError& error);

}  // namespace lumenook_desktop::server::runner

#pragma once
// Scripted fakes of the two Drake adapters and of the run worker. Every call is recorded by name; a
// test scripts what a call answers and whether it sleeps on the Clock, blocks until released, or fails.
// The route code creates a fresh adapter per request, so the fakes of one test share one script.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <common/clock.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/server/models_documents.hpp"
#include "lumenook_desktop/server/state.hpp"

namespace lumenook::testing {

namespace models = lumenook_desktop::server::models;
namespace adapters = lumenook_desktop::adapters;

// How one named call behaves.
struct Step {
    common::Duration sleep{0};         // slept on the Clock before answering
    bool block = false;                // waits until release(name)
    std::optional<std::string> fail;   // throws std::runtime_error with this text

    static Step blocking() { return {common::Duration{0}, true, std::nullopt}; }
    static Step sleeping(common::Duration d) { return {d, false, std::nullopt}; }
    static Step failing(std::string message) { return {common::Duration{0}, false, std::move(message)}; }
};

class FakeScript {
public:
    explicit FakeScript(std::shared_ptr<common::Clock> clock) : clock_(std::move(clock)) {}

    void on(const std::string& call, Step step);
    // Lets every blocked and later call of that name through.
    void release(const std::string& call);
    // Records the call, tells `during_call` (with what the call is about, such as a form code) and
    // plays its step.
    void perform(const std::string& call, const std::string& subject = "");
    // Set before the code under test runs; called on that code's thread inside each call.
    std::function<void(const std::string& call, const std::string& subject)> during_call;

    std::vector<std::string> calls() const;
    int count(const std::string& call) const;
    // Waits (real time, bounded) until `n` calls of that name have started.
    bool wait_started(const std::string& call, int n = 1) const;

    common::Clock& clock() { return *clock_; }

    // Answers, guarded by the script's mutex through the accessors below.
    template <class F>
    auto with(F f) {
        std::lock_guard lock(mu_);
        return f(answers_);
    }
    struct Answers {
        adapters::CheckResult preflight{true, ""};
        models::PreflightResponse ready{true, true, true, "Drake is ready.", false, true};
        std::optional<models::DrakeWindowState> window;
        std::optional<lumenook_desktop::automation::drake::dialogs::BlockingDialog> dialog;
        // What has_blocking_dialog answers when set (a real pause controller's scan, say); else `dialog`
        // found, or none.
        std::function<lumenook_desktop::automation::drake::dialogs::DialogScan()> live_scan;
        // What the code under test handed over through set_pause_signal.
        std::shared_ptr<lumenook_desktop::automation::drake::dialogs::PauseSignal> pause_signal;
        bool pending_field_write = false;
        std::optional<long long> drake_process_id;
        // What the code under test handed over through set_resolve_rows_callback.
        std::optional<lumenook_desktop::automation::drake::ResolveRowsCallback> resolve_rows;
        adapters::CheckResult connect{true, ""};
        adapters::ReturnSetupResult setup{.success = true};
        std::optional<adapters::TraversalOutcome> traversal;
        adapters::CheckResult navigate{true, ""};
        adapters::CheckResult capture{true, ""};
        lumenook_desktop::automation::drake::FormResult form;
        // Step sentences that return setup and each form pass narrate before they answer.
        std::vector<std::string> narration;
        // Form passes by form code, in order; a form whose list is used up answers `form`.
        std::map<std::string, std::deque<lumenook_desktop::automation::drake::FormResult>> passes;
        // Post-run clean-ups, closes after a stopped run and return closes in order; then an empty
        // result.
        std::deque<lumenook_desktop::automation::drake::FormResult> cleanups;
        std::deque<lumenook_desktop::automation::drake::FormResult> stopped_closes;
        std::deque<lumenook_desktop::automation::drake::FormResult> closes;
        // What screens_cleared answers: one more at every first pass of a form (its navigation closes
        // what was open) and at every clean-up or close after a stopped run that neither pauses nor errs.
        std::uint64_t screens_cleared = 0;
        // What the single operations' return routines answer.
        // A window that is there (the fakes read nothing from it).
        adapters::DrakeAttach attach{.ok = true, .window = lumenook_desktop::automation::drake::Element{}};
        std::pair<bool, std::string> identity{true, "Drake 2025 - Data Entry"};
        std::optional<std::string> screens_blocker;
        adapters::CloseReturnResult quiet_close{.success = true};
        adapters::CaptureImageResult image{};
        lumenook_desktop::contracts::WriteNotesResult notes{.success = true};
        // Switches answer this when set, else `setup`.
        std::optional<adapters::ReturnSetupResult> switched;
        std::optional<std::string> skip_blocker;
        std::optional<std::string> surface_problem;
        models::PortalAccountsResult accounts{true, {}, false, "working", std::nullopt, false, "Read 0 portal client(s)."};
        models::DocumentsCloseResult close{true, false, "Drake Documents was not open."};
        models::PortalsSignInResult sign_in{true, false, "Drake Documents is open, and Drake Portals is already signed in."};
        models::DocumentsSyncResult sync{};
    };

private:
    std::shared_ptr<common::Clock> clock_;
    mutable std::mutex mu_;
    mutable std::condition_variable_any changed_;
    std::map<std::string, Step> steps_;
    std::map<std::string, bool> released_;
    // How often each call was released: a call blocked when it was goes on even if `on` scripts the
    // next one to block before it woke.
    std::map<std::string, std::uint64_t> releases_;
    std::vector<std::string> calls_;
    Answers answers_;
};

class FakeDrakeDesktopAdapter final : public adapters::DrakeDesktopAdapter {
public:
    explicit FakeDrakeDesktopAdapter(std::shared_ptr<FakeScript> script) : script_(std::move(script)) {}
    adapters::CheckResult preflight_check() override;
    models::PreflightResponse check_ready() override;
    std::optional<models::DrakeWindowState> window_state() override;
    lumenook_desktop::automation::drake::dialogs::DialogScan has_blocking_dialog() override;
    void set_pause_signal(std::shared_ptr<lumenook_desktop::automation::drake::dialogs::PauseSignal> signal) override;
    bool has_pending_field_write() override;
    void restore_focus() override;
    std::uint64_t screens_cleared() const override;
    void set_detail_progress_callback(std::function<void(const std::string&, int, int)> callback) override;
    void set_resolve_rows_callback(lumenook_desktop::automation::drake::ResolveRowsCallback callback) override;
    std::optional<long long> resolve_drake_process_id() override;
    adapters::CheckResult connect_and_verify(const lumenook_desktop::server::contracts::DesktopClientRef& client,
                                             bool verify_identity) override;
    void confirm_return_identity() override;
    std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement>
    resolved_connection() override;
    adapters::ReturnSetupResult ensure_return_open(
        const lumenook_desktop::server::contracts::DesktopClientRef& client,
        const std::optional<lumenook_desktop::server::contracts::DesktopCreateReturn>& create_return,
        std::stop_token cancel, adapters::Narration narrate) override;
    adapters::ReturnSetupResult switch_to_expected_return(
        const lumenook_desktop::server::contracts::DesktopClientRef& client,
        const std::optional<lumenook_desktop::server::contracts::DesktopCreateReturn>& create_return,
        std::stop_token cancel) override;
    std::optional<adapters::TraversalOutcome> traverse_blocking_dialog(
        const BlockingDialog& dialog, const adapters::ControlMaps& field_maps,
        const std::optional<std::string>& rejected_mapping_id) override;
    FormResult execute_form(const lumenook_desktop::server::contracts::DesktopFormResponse& form, std::stop_token cancel,
                            adapters::Narration narrate) override;
    FormResult resume_form(const lumenook_desktop::server::contracts::DesktopFormResponse& form, std::stop_token cancel,
                           adapters::Narration narrate) override;
    adapters::CheckResult navigate_to_screen(const lumenook_desktop::server::contracts::DesktopScreen& screen,
                                             long long instance_index) override;
    adapters::CheckResult capture_form_1040_pdf(const std::filesystem::path& output, adapters::Narration steps) override;
    std::optional<std::string> clear_for_skip() override;
    std::optional<std::string> prove_known_surface() override;
    FormResult cleanup_after_run(std::stop_token cancel) override;
    FormResult close_after_stopped_run() override;
    FormResult close_return_to_main(std::stop_token cancel) override;
    adapters::DrakeAttach connect_to_drake() override;
    std::pair<bool, std::string> verify_client_ref(const lumenook_desktop::automation::drake::MaybeElement& window,
                                                   const lumenook_desktop::server::contracts::DesktopClientRef& client) override;
    std::optional<std::string> leave_open_screens(const lumenook_desktop::automation::drake::MaybeElement& window,
                                                  const lumenook_desktop::automation::drake::MaybeElement& menu,
                                                  std::stop_token cancel) override;
    adapters::CloseReturnResult close_return_to_main(const lumenook_desktop::automation::drake::MaybeElement& window,
                                                     const lumenook_desktop::automation::drake::MaybeElement& menu,
                                                     std::stop_token cancel) override;
    adapters::CaptureImageResult capture_form_1040_image(const lumenook_desktop::automation::drake::MaybeElement& window,
                                                         const lumenook_desktop::automation::drake::MaybeElement& menu,
                                                         const std::filesystem::path& output,
                                                         double view_print_budget_seconds) override;
    lumenook_desktop::contracts::WriteNotesResult write_return_notes(
        const std::vector<lumenook_desktop::contracts::NoteToWrite>& notes, const std::string& preparer,
        adapters::NotesProgress progress, std::stop_token cancel,
        std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement> hint)
        override;
    lumenook_desktop::contracts::WriteNotesResult write_preparer_notes(
        const std::vector<lumenook_desktop::contracts::NoteToWrite>& notes, const std::string& preparer,
        adapters::NotesProgress progress, std::stop_token cancel,
        std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement> hint)
        override;

private:
    std::shared_ptr<FakeScript> script_;
};

class FakeDrakeDocumentsAdapter final : public adapters::DrakeDocumentsAdapter {
public:
    explicit FakeDrakeDocumentsAdapter(std::shared_ptr<FakeScript> script) : script_(std::move(script)) {}
    adapters::CheckResult preflight_check() override;
    models::PortalAccountsResult read_portal_accounts() override;
    models::DocumentsCloseResult close_documents() override;
    models::PortalsSignInResult open_portals_sign_in() override;
    models::DocumentsSyncResult sync_client(const models::DocumentsSyncRequest& request) override;

private:
    std::shared_ptr<FakeScript> script_;
};

// A registry whose two platforms create fakes playing `script`; `created` counts the adapters made.
struct FakeRegistry {
    std::shared_ptr<FakeScript> script;
    std::shared_ptr<int> created = std::make_shared<int>(0);
    std::shared_ptr<const adapters::AdapterRegistry> registry;
};
FakeRegistry make_fake_registry(std::shared_ptr<FakeScript> script);

// A run worker whose state the test sets. run() parks until finish() (on the Clock) and then returns,
// or throws when scripted to fail.
class FakeRunWorker final : public lumenook_desktop::server::state::RunWorker {
public:
    explicit FakeRunWorker(std::shared_ptr<FakeScript> script);

    // Test side.
    void set_state(std::string state);
    void set_form(std::optional<std::string> form, std::optional<std::string> label);
    void set_identity_pause(bool pending);
    void set_watcher_dialog(std::optional<models::BlockingDialogPayload> dialog);
    void fail_on_start(std::string message);
    // Ends run() with this final state.
    void finish(std::string state);
    std::vector<std::string> requests() const;  // "cancel", "resume:<action>", "abandon"

    // RunWorker.
    lumenook_desktop::server::state::RunState state() const override;
    void force_failed() override;
    std::optional<std::string> current_form() const override;
    std::optional<std::string> current_form_label() const override;
    bool cancel_requested() const override;
    std::optional<models::BlockingDialogPayload> blocking_dialog() const override;
    std::optional<long long> total_forms() const override;
    bool supports_skip() const override { return true; }
    std::optional<std::string> current_timestep_id() const override { return std::nullopt; }
    std::optional<models::DetailProgress> detail_progress() const override;
    std::optional<models::BlockingDialogPayload> watcher_pause_dialog() override;
    std::optional<models::DrakeWindowState> window_state() override;
    void request_cancel() override;
    bool identity_pause_pending() const override;
    adapters::DrakeDesktopAdapter* adapter() override { return &adapter_; }
    void request_resume(const std::string& action) override;
    void run(std::stop_token stop) override;
    void abandon() override;

private:
    std::shared_ptr<FakeScript> script_;
    FakeDrakeDesktopAdapter adapter_;
    mutable std::mutex mu_;
    std::condition_variable_any changed_;
    std::string state_ = "starting";
    std::optional<std::string> final_state_;
    std::optional<std::string> fail_;
    std::optional<std::string> form_, label_;
    bool identity_pause_ = false;
    bool cancel_ = false;
    std::optional<models::BlockingDialogPayload> watcher_dialog_;
    std::vector<std::string> requests_;
};

}  // namespace lumenook::testing

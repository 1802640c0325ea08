#pragma once
// The Drake adapter: the one object through which the sidecar service drives Drake Tax 2025,
// registered as "drake_desktop". The service makes a fresh one for every run, every single Drake
// operation and every readiness request, over the process's one desktop holder. The adapter owns the
// collaborators of one run and wires them together; the work lives in their own modules:
//   - the live connection and the relink net: `DrakeSession`, `stale_recovery`;
//   - the development fault switch, through which every read of the menu passes;
//   - the readiness check: `preflight`; the identity check: `identity`;
//   - pause detection: `dialogs::PauseController` over the run's `PoisonedFieldLog`;
//   - field writing: `FieldWriter` (its `fill_fields` in the run context, its pending timed writes
//     behind `has_pending_field_write`);
//   - the per-run `RunFlags`, the resolve-rows and detail-progress slots;
//   - the `FormRunContext` through which placement, pause detection, traversal and the return
//     lifecycle reach all of these, every member read at the moment of use.
// Nothing is persisted: a new adapter starts with an empty poisoned-field log and cleared flags.
//
// Forms, resumes and the post-run cleanup run under the whole-form relink net (`form_with_relink`):
// per-form sequencing in `run_control`, the cleanup in `cleanup`, the screens and passes in
// `surface_nav` / `surface_fill`; traversal, Skip and the surface proof in `popup_traversal`. The
// return lifecycle (setup, switch, both closes, review navigation) is `return_lifecycle`'s, the
// session and the run context first; the review notes are `return_notes::flow`'s (NOTE) and
// `preparer_notepad`'s (PAD). Print and the 1040 image answer "'<operation>' is not available in this
// build".
//
// Threading: one blocking operation at a time on the run's worker threads; `window_state` and
// `has_pending_field_write` come from the HTTP thread and touch no UI Automation; `has_blocking_dialog`
// also from the /resume route's thread while the run waits.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/fault_injection.hpp"
#include "lumenook_desktop/automation/drake/field_writer.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"

namespace lumenook_desktop::automation::drake {

// "'<operation>' is not available in this build".
std::string not_available(const std::string& operation);

class DrakeDesktopAdapter final : public adapters::DrakeDesktopAdapter {
public:
    explicit DrakeDesktopAdapter(DrakeDesktopPtr desktop);
    // The run context's accessors point back into this object.
    DrakeDesktopAdapter(const DrakeDesktopAdapter&) = delete;
    DrakeDesktopAdapter& operator=(const DrakeDesktopAdapter&) = delete;

    // What later collaborators are built on.
    const std::shared_ptr<DrakeSession>& session() const { return session_; }
    const FormRunContext& run_context() const { return context_; }

    adapters::CheckResult preflight_check() override;
    contracts::PreflightResponse check_ready() override;
    std::optional<contracts::DrakeWindowState> window_state() override;
    dialogs::DialogScan has_blocking_dialog() override;
    bool has_pending_field_write() override { return writer_->has_pending(); }
    void restore_focus() override;
    std::uint64_t screens_cleared() const override { return desktop_->screens_cleared(); }

    void set_pause_signal(std::shared_ptr<dialogs::PauseSignal> signal) override;
    void set_detail_progress_callback(std::function<void(const std::string&, int, int)> callback) override;
    void set_resolve_rows_callback(ResolveRowsCallback callback) override;
    std::optional<long long> resolve_drake_process_id() override;
    adapters::CheckResult connect_and_verify(const contracts::DesktopClientRef& client,
                                             bool verify_identity = true) override;
    void confirm_return_identity() override;
    std::pair<MaybeElement, MaybeElement> resolved_connection() override;

    adapters::ReturnSetupResult ensure_return_open(const contracts::DesktopClientRef& client,
                                                   const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                   std::stop_token cancel, adapters::Narration narrate) override;
    adapters::ReturnSetupResult switch_to_expected_return(
        const contracts::DesktopClientRef& client, const std::optional<contracts::DesktopCreateReturn>& create_return,
        std::stop_token cancel) override;
    std::optional<adapters::TraversalOutcome> traverse_blocking_dialog(
        const BlockingDialog& dialog, const adapters::ControlMaps& field_maps,
        const std::optional<std::string>& rejected_mapping_id) override;
    FormResult execute_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                            adapters::Narration narrate) override;
    FormResult resume_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                           adapters::Narration narrate) override;
    adapters::CheckResult navigate_to_screen(const contracts::DesktopScreen& screen, long long instance_index) override;
    adapters::CheckResult capture_form_1040_pdf(const std::filesystem::path& output, adapters::Narration steps) override;
    std::optional<std::string> clear_for_skip() override;
    std::optional<std::string> prove_known_surface() override;
    FormResult cleanup_after_run(std::stop_token cancel) override;
    FormResult close_after_stopped_run() override;
    FormResult close_return_to_main(std::stop_token cancel) override;
    adapters::DrakeAttach connect_to_drake() override;
    std::pair<bool, std::string> verify_client_ref(const MaybeElement& window,
                                                   const contracts::DesktopClientRef& client) override;
    std::optional<std::string> leave_open_screens(const MaybeElement& window, const MaybeElement& menu,
                                                  std::stop_token cancel) override;
    adapters::CloseReturnResult close_return_to_main(const MaybeElement& window, const MaybeElement& menu,
                                                     std::stop_token cancel) override;
    adapters::CaptureImageResult capture_form_1040_image(const MaybeElement& window, const MaybeElement& menu,
                                                         const std::filesystem::path& output,
                                                         double view_print_budget_seconds) override;
    contracts::WriteNotesResult write_return_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                   const std::string& preparer, adapters::NotesProgress progress,
                                                   std::stop_token cancel,
                                                   std::pair<MaybeElement, MaybeElement> hint) override;
    contracts::WriteNotesResult write_preparer_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                     const std::string& preparer, adapters::NotesProgress progress,
                                                     std::stop_token cancel,
                                                     std::pair<MaybeElement, MaybeElement> hint) override;

private:
    // The attachable callbacks, shared with the run context's accessors.
    struct Slots {
        std::mutex mu;
        std::optional<ResolveRowsCallback> resolve_rows;
        std::function<void(const std::string&, int, int)> progress;
        // Forwards to the reporter when one is attached; a failing reporter never affects the form.
        void report(const std::string& label, int done, int total);
    };

    const DrakeDesktopPtr desktop_;
    const std::shared_ptr<DrakeSession> session_;
    // Every read of the menu passes through it (unchanged unless a development build armed it).
    const std::shared_ptr<fault_injection::FaultSwitch> faults_;
    const std::shared_ptr<PoisonedFieldLog> poisoned_;
    const std::shared_ptr<RunFlags> flags_;
    const std::shared_ptr<dialogs::PauseController> pause_;
    const std::shared_ptr<FieldWriter> writer_;
    const std::shared_ptr<Slots> slots_;
    FormRunContext context_;
};

// The registry's entry for "drake_desktop": a fresh adapter over the process's desktop holder.
adapters::AdapterFactory drake_desktop_factory(DrakeDesktopPtr desktop);

}  // namespace lumenook_desktop::automation::drake

#include "lumenook_desktop/automation/drake/adapter.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/cleanup.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/identity.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "lumenook_desktop/automation/drake/preparer_notepad.hpp"
#include "lumenook_desktop/automation/drake/return_close/closing.hpp"
#include "lumenook_desktop/automation/drake/return_close/leave_screens.hpp"
#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"
#include "lumenook_desktop/automation/drake/return_notes/flow.hpp"
#include "lumenook_desktop/automation/drake/run_control.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/flow.hpp"
#include "lumenook_desktop/automation/drake/surface_nav.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger adapter_log{"lumenook_desktop.automation.drake.adapter"};
}  // namespace

std::string not_available(const std::string& operation) { return "'" + operation + "' is not available in this build"; }

DrakeDesktopAdapter::DrakeDesktopAdapter(DrakeDesktopPtr desktop)
    : desktop_(std::move(desktop)),
      session_(std::make_shared<DrakeSession>(desktop_)),
      faults_(std::make_shared<fault_injection::FaultSwitch>()),
      poisoned_(std::make_shared<PoisonedFieldLog>()),
      flags_(std::make_shared<RunFlags>()),
      pause_(std::make_shared<dialogs::PauseController>(
          desktop_, poisoned_, [session = session_] { return session->resolve_drake_process_id(); },
          [session = session_] { return session->menu(); })),
      writer_(std::make_shared<FieldWriter>(desktop_, pause_, poisoned_)),
      slots_(std::make_shared<Slots>()) {
    // What the last run learned of Drake's grids is learned again: the next may meet another Drake.
    grid::forget_cursor_indicators();
    context_.desktop = desktop_;
    context_.menu = [session = session_, faults = faults_] { return faults->pass(session->menu()); };
    context_.relink = [session = session_] { return session->reresolve_menu(); };
    context_.pause = pause_;
    context_.resolve_rows = [slots = slots_]() -> std::optional<ResolveRowsCallback> {
        std::lock_guard lock(slots->mu);
        return slots->resolve_rows;
    };
    context_.fill_fields = [writer = writer_](const Element& window, const std::vector<contracts::ExecutableField>& fields,
                                              std::stop_token cancel, FormResult& result) {
        return writer->fill_fields(window, fields, cancel, result);
    };
    context_.clear_view_print = [this] { surface_nav::clear_view_print(context_); };
    context_.report_progress = [slots = slots_](const std::string& label, int done, int total) {
        slots->report(label, done, total);
    };
    context_.poisoned = poisoned_;
    context_.flags = flags_;
}

void DrakeDesktopAdapter::Slots::report(const std::string& label, int done, int total) {
    std::function<void(const std::string&, int, int)> reporter;
    {
        std::lock_guard lock(mu);
        reporter = progress;
    }
    if (!reporter) return;
    try {
        reporter(label, done, total);
    } catch (const std::exception& e) {
        adapter_log.debug("DrakeDesktopAdapter: detail progress report failed \u2014 {}", e.what());
    }
}

adapters::CheckResult DrakeDesktopAdapter::preflight_check() {
    const auto answer = session_->preflight_check();
    return {answer.ok, answer.message};
}

contracts::PreflightResponse DrakeDesktopAdapter::check_ready() {
    const auto r = session_->check_ready();
    return contracts::PreflightResponse{r.ready, r.drake_open, r.return_open, r.message, r.setup_available, r.process_running};
}

std::optional<contracts::DrakeWindowState> DrakeDesktopAdapter::window_state() {
    const auto state = session_->window_state();
    if (!state) return std::nullopt;
    return contracts::DrakeWindowState{.hwnd = state->hwnd,
                                    .rect = {state->x, state->y, state->width, state->height},
                                    .source = state->source,
                                    .minimized = state->minimized};
}

dialogs::DialogScan DrakeDesktopAdapter::has_blocking_dialog() { return pause_->scan_until_answered(); }

void DrakeDesktopAdapter::restore_focus() { session_->restore_focus(); }

void DrakeDesktopAdapter::set_pause_signal(std::shared_ptr<dialogs::PauseSignal> signal) {
    pause_->set_pause_signal(std::move(signal));
}

void DrakeDesktopAdapter::set_detail_progress_callback(std::function<void(const std::string&, int, int)> callback) {
    std::lock_guard lock(slots_->mu);
    slots_->progress = std::move(callback);
}

void DrakeDesktopAdapter::set_resolve_rows_callback(ResolveRowsCallback callback) {
    std::lock_guard lock(slots_->mu);
    slots_->resolve_rows = std::move(callback);
}

std::optional<long long> DrakeDesktopAdapter::resolve_drake_process_id() {
    const auto pid = session_->resolve_drake_process_id();
    if (!pid) return std::nullopt;
    return static_cast<long long>(*pid);
}

adapters::CheckResult DrakeDesktopAdapter::connect_and_verify(const contracts::DesktopClientRef& client,
                                                              bool verify_identity) {
    const auto answer = session_->connect_and_verify(client, verify_identity);
    return {answer.ok, answer.message};
}

void DrakeDesktopAdapter::confirm_return_identity() { session_->confirm_return_identity(); }

std::pair<MaybeElement, MaybeElement> DrakeDesktopAdapter::resolved_connection() {
    return session_->resolved_connection();
}

adapters::ReturnSetupResult DrakeDesktopAdapter::ensure_return_open(
    const contracts::DesktopClientRef& client, const std::optional<contracts::DesktopCreateReturn>& create_return,
    std::stop_token cancel, adapters::Narration narrate) {
    return return_lifecycle::ensure_return_open(*session_, context_, client, create_return, cancel, narrate);
}

adapters::ReturnSetupResult DrakeDesktopAdapter::switch_to_expected_return(
    const contracts::DesktopClientRef& client, const std::optional<contracts::DesktopCreateReturn>& create_return,
    std::stop_token cancel) {
    return return_lifecycle::switch_to_expected_return(*session_, context_, client, create_return, cancel);
}

std::optional<adapters::TraversalOutcome> DrakeDesktopAdapter::traverse_blocking_dialog(
    const BlockingDialog& dialog, const adapters::ControlMaps& field_maps,
    const std::optional<std::string>& rejected_mapping_id) {
    return popup_traversal::traverse(context_, dialog, field_maps, rejected_mapping_id);
}

FormResult DrakeDesktopAdapter::execute_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                                             adapters::Narration narrate) {
    faults_->begin_form(form.form_code);
    return form_with_relink(
        context_, [&] { return run_control::execute_form(context_, form, cancel, narrate); }, "form " + form.form_code);
}

FormResult DrakeDesktopAdapter::resume_form(const contracts::DesktopFormResponse& form, std::stop_token cancel,
                                            adapters::Narration narrate) {
    return form_with_relink(
        context_, [&] { return run_control::resume_form(context_, form, cancel, narrate); },
        "resumed form " + form.form_code);
}

adapters::CheckResult DrakeDesktopAdapter::navigate_to_screen(const contracts::DesktopScreen& screen,
                                                              long long instance_index) {
    return return_lifecycle::navigate_to_screen(*session_, context_, screen, instance_index);
}

adapters::CheckResult DrakeDesktopAdapter::capture_form_1040_pdf(const std::filesystem::path& output,
                                                                 adapters::Narration steps) {
    return return_lifecycle::capture_form_1040_pdf(*session_, context_, output, steps);
}

std::optional<std::string> DrakeDesktopAdapter::clear_for_skip() { return popup_traversal::clear_for_skip(context_); }

std::optional<std::string> DrakeDesktopAdapter::prove_known_surface() {
    return popup_traversal::prove_known_surface(context_);
}

FormResult DrakeDesktopAdapter::cleanup_after_run(std::stop_token cancel) {
    return form_with_relink(
        context_, [&] { return cleanup::cleanup_after_run(context_, cancel); }, "post-run cleanup");
}

FormResult DrakeDesktopAdapter::close_after_stopped_run() {
    return form_with_relink(
        context_, [&] { return cleanup::close_after_stopped_run(context_); }, "clean-up after a stopped run");
}

FormResult DrakeDesktopAdapter::close_return_to_main(std::stop_token cancel) {
    return return_lifecycle::close_return_to_main(*session_, context_, cancel);
}

adapters::DrakeAttach DrakeDesktopAdapter::connect_to_drake() {
    const auto connected = connection::connect_to_drake(*desktop_);
    return {connected.ok, connected.error, connected.window, connected.menu};
}

std::pair<bool, std::string> DrakeDesktopAdapter::verify_client_ref(const MaybeElement& window,
                                                                    const contracts::DesktopClientRef& client) {
    const auto check = identity::verify_client_ref(*desktop_, window, client);
    return {check.matches, check.detected_title};
}

std::optional<std::string> DrakeDesktopAdapter::leave_open_screens(const MaybeElement& window, const MaybeElement& menu,
                                                                   std::stop_token cancel) {
    return return_close::leave_open_screens(desktop_, window, menu, cancel);
}

adapters::CloseReturnResult DrakeDesktopAdapter::close_return_to_main(const MaybeElement& window, const MaybeElement& menu,
                                                                      std::stop_token cancel) {
    return return_close::close_return_to_main(desktop_, window, menu, cancel);
}

adapters::CaptureImageResult DrakeDesktopAdapter::capture_form_1040_image(const MaybeElement& window, const MaybeElement& menu,
                                                                          const std::filesystem::path& output, double budget) {
    return view_print::capture::flow::capture_form_1040_image(*desktop_, window, menu, output, budget);
}

contracts::WriteNotesResult DrakeDesktopAdapter::write_return_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                                    const std::string& preparer,
                                                                    adapters::NotesProgress progress, std::stop_token cancel,
                                                                    std::pair<MaybeElement, MaybeElement> hint) {
    return return_notes::flow::write_return_notes(*desktop_, notes, preparer, progress, cancel, hint);
}

contracts::WriteNotesResult DrakeDesktopAdapter::write_preparer_notes(const std::vector<contracts::NoteToWrite>& notes,
                                                                      const std::string& preparer,
                                                                      adapters::NotesProgress progress,
                                                                      std::stop_token cancel,
                                                                      std::pair<MaybeElement, MaybeElement> hint) {
    return preparer_notepad::write_preparer_notes(*desktop_, notes, preparer, progress, cancel, hint);
}

adapters::AdapterFactory drake_desktop_factory(DrakeDesktopPtr desktop) {
    return [desktop = std::move(desktop)]() -> std::unique_ptr<adapters::PlatformAdapter> {
        return std::make_unique<DrakeDesktopAdapter>(desktop);
    };
}

}  // namespace lumenook_desktop::automation::drake

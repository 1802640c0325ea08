#include "testing/fake_adapters.hpp"

#include <stdexcept>
#include <thread>

namespace lumenook::testing {

// --- script ---

void FakeScript::on(const std::string& call, Step step) {
    std::lock_guard lock(mu_);
    steps_[call] = std::move(step);
    released_[call] = false;
}

void FakeScript::release(const std::string& call) {
    std::lock_guard lock(mu_);
    released_[call] = true;
    ++releases_[call];
    changed_.notify_all();
}

void FakeScript::perform(const std::string& call, const std::string& subject) {
    Step step;
    {
        std::lock_guard lock(mu_);
        calls_.push_back(call);
        changed_.notify_all();
        if (const auto it = steps_.find(call); it != steps_.end()) step = it->second;
    }
    if (during_call) during_call(call, subject);
    if (step.sleep > common::Duration::zero()) clock_->sleep_for(step.sleep);
    if (step.block) {
        std::unique_lock lock(mu_);
        const auto releases = releases_[call];
        clock_->wait_until(lock, changed_, common::SteadyTime::max(),
                           [&] { return released_[call] || releases_[call] != releases; });
    }
    if (step.fail) throw std::runtime_error(*step.fail);
}

std::vector<std::string> FakeScript::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

int FakeScript::count(const std::string& call) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c == call ? 1 : 0;
    return n;
}

bool FakeScript::wait_started(const std::string& call, int n) const {
    for (int i = 0; i < 5000; ++i) {
        if (count(call) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// --- adapters ---

adapters::CheckResult FakeDrakeDesktopAdapter::preflight_check() {
    script_->perform("desktop.preflight_check");
    return script_->with([](auto& a) { return a.preflight; });
}
models::PreflightResponse FakeDrakeDesktopAdapter::check_ready() {
    script_->perform("desktop.check_ready");
    return script_->with([](auto& a) { return a.ready; });
}
std::optional<models::DrakeWindowState> FakeDrakeDesktopAdapter::window_state() {
    script_->perform("desktop.window_state");
    return script_->with([](auto& a) { return a.window; });
}
lumenook_desktop::automation::drake::dialogs::DialogScan FakeDrakeDesktopAdapter::has_blocking_dialog() {
    using lumenook_desktop::automation::drake::dialogs::DialogScan;
    script_->perform("desktop.has_blocking_dialog");
    const auto [live, dialog] = script_->with([](auto& a) { return std::make_pair(a.live_scan, a.dialog); });
    if (live) return live();
    return dialog ? DialogScan::found(*dialog) : DialogScan::none();
}
void FakeDrakeDesktopAdapter::set_pause_signal(
    std::shared_ptr<lumenook_desktop::automation::drake::dialogs::PauseSignal> signal) {
    script_->perform("desktop.set_pause_signal");
    script_->with([&](auto& a) {
        a.pause_signal = std::move(signal);
        return 0;
    });
}
bool FakeDrakeDesktopAdapter::has_pending_field_write() {
    script_->perform("desktop.has_pending_field_write");
    return script_->with([](auto& a) { return a.pending_field_write; });
}
void FakeDrakeDesktopAdapter::restore_focus() { script_->perform("desktop.restore_focus"); }
std::uint64_t FakeDrakeDesktopAdapter::screens_cleared() const {
    return script_->with([](auto& a) { return a.screens_cleared; });
}
void FakeDrakeDesktopAdapter::set_detail_progress_callback(std::function<void(const std::string&, int, int)>) {
    script_->perform("desktop.set_detail_progress_callback");
}
void FakeDrakeDesktopAdapter::set_resolve_rows_callback(lumenook_desktop::automation::drake::ResolveRowsCallback callback) {
    script_->perform("desktop.set_resolve_rows_callback");
    script_->with([&](auto& a) {
        a.resolve_rows = std::move(callback);
        return 0;
    });
}
std::optional<long long> FakeDrakeDesktopAdapter::resolve_drake_process_id() {
    script_->perform("desktop.resolve_drake_process_id");
    return script_->with([](auto& a) { return a.drake_process_id; });
}
adapters::CheckResult FakeDrakeDesktopAdapter::connect_and_verify(const lumenook_desktop::server::contracts::DesktopClientRef&,
                                                                  bool) {
    script_->perform("desktop.connect_and_verify");
    return script_->with([](auto& a) { return a.connect; });
}
void FakeDrakeDesktopAdapter::confirm_return_identity() { script_->perform("desktop.confirm_return_identity"); }
std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement>
FakeDrakeDesktopAdapter::resolved_connection() {
    script_->perform("desktop.resolved_connection");
    return {};
}
namespace {
void narrate_all(FakeScript& script, const adapters::Narration& narrate) {
    for (const auto& step : script.with([](auto& a) { return a.narration; })) narrate(step);
}

template <class T>
T take_front(std::deque<T>& queue, const T& otherwise) {
    if (queue.empty()) return otherwise;
    T first = std::move(queue.front());
    queue.pop_front();
    return first;
}

// A clean-up's answer; one that neither pauses nor errs has closed every screen.
lumenook_desktop::automation::drake::FormResult take_and_count_clear(
    std::deque<lumenook_desktop::automation::drake::FormResult>& queue, std::uint64_t& cleared) {
    auto answer = take_front(queue, lumenook_desktop::automation::drake::FormResult{});
    if (!answer.user_pause_required && answer.errors.empty()) ++cleared;
    return answer;
}
}  // namespace

adapters::ReturnSetupResult FakeDrakeDesktopAdapter::ensure_return_open(
    const lumenook_desktop::server::contracts::DesktopClientRef&,
    const std::optional<lumenook_desktop::server::contracts::DesktopCreateReturn>&, std::stop_token,
    adapters::Narration narrate) {
    narrate_all(*script_, narrate);
    script_->perform("desktop.ensure_return_open");
    return script_->with([](auto& a) { return a.setup; });
}
adapters::ReturnSetupResult FakeDrakeDesktopAdapter::switch_to_expected_return(
    const lumenook_desktop::server::contracts::DesktopClientRef&,
    const std::optional<lumenook_desktop::server::contracts::DesktopCreateReturn>&, std::stop_token) {
    script_->perform("desktop.switch_to_expected_return");
    return script_->with([](auto& a) { return a.switched.value_or(a.setup); });
}
std::optional<adapters::TraversalOutcome> FakeDrakeDesktopAdapter::traverse_blocking_dialog(
    const BlockingDialog&, const adapters::ControlMaps&, const std::optional<std::string>&) {
    script_->perform("desktop.traverse_blocking_dialog");
    return script_->with([](auto& a) { return a.traversal; });
}

FakeDrakeDesktopAdapter::FormResult FakeDrakeDesktopAdapter::execute_form(
    const lumenook_desktop::server::contracts::DesktopFormResponse& form, std::stop_token,
    adapters::Narration narrate) {
    narrate_all(*script_, narrate);
    script_->with([](auto& a) { return ++a.screens_cleared; });
    script_->perform("desktop.execute_form", form.form_code);
    return script_->with([&](auto& a) { return take_front(a.passes[form.form_code], a.form); });
}
FakeDrakeDesktopAdapter::FormResult FakeDrakeDesktopAdapter::resume_form(
    const lumenook_desktop::server::contracts::DesktopFormResponse& form, std::stop_token,
    adapters::Narration narrate) {
    narrate_all(*script_, narrate);
    script_->perform("desktop.resume_form", form.form_code);
    return script_->with([&](auto& a) { return take_front(a.passes[form.form_code], a.form); });
}
adapters::CheckResult FakeDrakeDesktopAdapter::navigate_to_screen(const lumenook_desktop::server::contracts::DesktopScreen&,
                                                                  long long) {
    script_->perform("desktop.navigate_to_screen");
    return script_->with([](auto& a) { return a.navigate; });
}
adapters::CheckResult FakeDrakeDesktopAdapter::capture_form_1040_pdf(const std::filesystem::path&, adapters::Narration) {
    script_->perform("desktop.capture_form_1040_pdf");
    return script_->with([](auto& a) { return a.capture; });
}
std::optional<std::string> FakeDrakeDesktopAdapter::clear_for_skip() {
    script_->perform("desktop.clear_for_skip");
    return script_->with([](auto& a) { return a.skip_blocker; });
}
std::optional<std::string> FakeDrakeDesktopAdapter::prove_known_surface() {
    script_->perform("desktop.prove_known_surface");
    return script_->with([](auto& a) { return a.surface_problem; });
}
FakeDrakeDesktopAdapter::FormResult FakeDrakeDesktopAdapter::cleanup_after_run(std::stop_token) {
    script_->perform("desktop.cleanup_after_run");
    return script_->with([](auto& a) { return take_and_count_clear(a.cleanups, a.screens_cleared); });
}
FakeDrakeDesktopAdapter::FormResult FakeDrakeDesktopAdapter::close_after_stopped_run() {
    script_->perform("desktop.close_after_stopped_run");
    return script_->with([](auto& a) { return take_and_count_clear(a.stopped_closes, a.screens_cleared); });
}
FakeDrakeDesktopAdapter::FormResult FakeDrakeDesktopAdapter::close_return_to_main(std::stop_token) {
    script_->perform("desktop.close_return_to_main");
    return script_->with([](auto& a) { return take_front(a.closes, FormResult{}); });
}

adapters::DrakeAttach FakeDrakeDesktopAdapter::connect_to_drake() {
    script_->perform("desktop.connect_to_drake");
    return script_->with([](auto& a) { return a.attach; });
}
std::pair<bool, std::string> FakeDrakeDesktopAdapter::verify_client_ref(
    const lumenook_desktop::automation::drake::MaybeElement&, const lumenook_desktop::server::contracts::DesktopClientRef&) {
    script_->perform("desktop.verify_client_ref");
    return script_->with([](auto& a) { return a.identity; });
}
std::optional<std::string> FakeDrakeDesktopAdapter::leave_open_screens(const lumenook_desktop::automation::drake::MaybeElement&,
                                                                       const lumenook_desktop::automation::drake::MaybeElement&,
                                                                       std::stop_token) {
    script_->perform("desktop.leave_open_screens");
    return script_->with([](auto& a) { return a.screens_blocker; });
}
adapters::CloseReturnResult FakeDrakeDesktopAdapter::close_return_to_main(
    const lumenook_desktop::automation::drake::MaybeElement&, const lumenook_desktop::automation::drake::MaybeElement&,
    std::stop_token) {
    script_->perform("desktop.close_return_quietly");
    return script_->with([](auto& a) { return a.quiet_close; });
}
adapters::CaptureImageResult FakeDrakeDesktopAdapter::capture_form_1040_image(
    const lumenook_desktop::automation::drake::MaybeElement&, const lumenook_desktop::automation::drake::MaybeElement&,
    const std::filesystem::path&, double) {
    script_->perform("desktop.capture_form_1040_image");
    return script_->with([](auto& a) { return a.image; });
}
lumenook_desktop::contracts::WriteNotesResult FakeDrakeDesktopAdapter::write_return_notes(
    const std::vector<lumenook_desktop::contracts::NoteToWrite>& notes, const std::string&, adapters::NotesProgress progress,
    std::stop_token, std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement>) {
    script_->perform("desktop.write_return_notes");
    for (const auto& note : notes)
        if (progress) progress("Writing the note for " + note.label);
    return script_->with([](auto& a) { return a.notes; });
}
lumenook_desktop::contracts::WriteNotesResult FakeDrakeDesktopAdapter::write_preparer_notes(
    const std::vector<lumenook_desktop::contracts::NoteToWrite>& notes, const std::string&, adapters::NotesProgress progress,
    std::stop_token, std::pair<lumenook_desktop::automation::drake::MaybeElement, lumenook_desktop::automation::drake::MaybeElement>) {
    script_->perform("desktop.write_preparer_notes");
    for (const auto& note : notes)
        if (progress) progress("Writing the note for " + note.label);
    return script_->with([](auto& a) { return a.notes; });
}

adapters::CheckResult FakeDrakeDocumentsAdapter::preflight_check() {
    script_->perform("documents.preflight_check");
    return script_->with([](auto& a) { return a.preflight; });
}
models::PortalAccountsResult FakeDrakeDocumentsAdapter::read_portal_accounts() {
    script_->perform("documents.read_portal_accounts");
    return script_->with([](auto& a) { return a.accounts; });
}
models::DocumentsCloseResult FakeDrakeDocumentsAdapter::close_documents() {
    script_->perform("documents.close_documents");
    return script_->with([](auto& a) { return a.close; });
}
models::PortalsSignInResult FakeDrakeDocumentsAdapter::open_portals_sign_in() {
    script_->perform("documents.open_portals_sign_in");
    return script_->with([](auto& a) { return a.sign_in; });
}
models::DocumentsSyncResult FakeDrakeDocumentsAdapter::sync_client(const models::DocumentsSyncRequest&) {
    script_->perform("documents.sync_client");
    return script_->with([](auto& a) { return a.sync; });
}

FakeRegistry make_fake_registry(std::shared_ptr<FakeScript> script) {
    FakeRegistry out;
    out.script = script;
    auto created = out.created;
    out.registry = std::make_shared<adapters::AdapterRegistry>(
        [script, created]() -> std::unique_ptr<adapters::PlatformAdapter> {
            ++*created;
            return std::make_unique<FakeDrakeDesktopAdapter>(script);
        },
        [script, created]() -> std::unique_ptr<adapters::PlatformAdapter> {
            ++*created;
            return std::make_unique<FakeDrakeDocumentsAdapter>(script);
        });
    return out;
}

// --- run worker ---

FakeRunWorker::FakeRunWorker(std::shared_ptr<FakeScript> script) : script_(script), adapter_(script) {}

void FakeRunWorker::set_state(std::string state) {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
}
void FakeRunWorker::set_form(std::optional<std::string> form, std::optional<std::string> label) {
    std::lock_guard lock(mu_);
    form_ = std::move(form);
    label_ = std::move(label);
}
void FakeRunWorker::set_identity_pause(bool pending) {
    std::lock_guard lock(mu_);
    identity_pause_ = pending;
}
void FakeRunWorker::set_watcher_dialog(std::optional<models::BlockingDialogPayload> dialog) {
    std::lock_guard lock(mu_);
    watcher_dialog_ = std::move(dialog);
}
void FakeRunWorker::fail_on_start(std::string message) {
    std::lock_guard lock(mu_);
    fail_ = std::move(message);
}
void FakeRunWorker::finish(std::string state) {
    std::lock_guard lock(mu_);
    final_state_ = std::move(state);
    changed_.notify_all();
}
std::vector<std::string> FakeRunWorker::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

lumenook_desktop::server::state::RunState FakeRunWorker::state() const {
    using lumenook_desktop::server::state::RunState;
    std::lock_guard lock(mu_);
    // The test side speaks the wire words; a word that names no state reads as a failed run.
    return lumenook_desktop::server::state::run_state_from_wire(state_).value_or(RunState::Failed);
}
void FakeRunWorker::force_failed() {
    std::lock_guard lock(mu_);
    state_ = "failed";
}
std::optional<std::string> FakeRunWorker::current_form() const {
    std::lock_guard lock(mu_);
    return form_;
}
std::optional<std::string> FakeRunWorker::current_form_label() const {
    std::lock_guard lock(mu_);
    return label_;
}
bool FakeRunWorker::cancel_requested() const {
    std::lock_guard lock(mu_);
    return cancel_;
}
std::optional<models::BlockingDialogPayload> FakeRunWorker::blocking_dialog() const {
    std::lock_guard lock(mu_);
    if (state_ != "paused") return std::nullopt;
    return watcher_dialog_;
}
std::optional<long long> FakeRunWorker::total_forms() const { return 3; }
std::optional<models::DetailProgress> FakeRunWorker::detail_progress() const { return std::nullopt; }
std::optional<models::BlockingDialogPayload> FakeRunWorker::watcher_pause_dialog() {
    std::lock_guard lock(mu_);
    return state_ == "running" ? watcher_dialog_ : std::nullopt;
}
std::optional<models::DrakeWindowState> FakeRunWorker::window_state() { return adapter_.window_state(); }
void FakeRunWorker::request_cancel() {
    std::lock_guard lock(mu_);
    cancel_ = true;
    requests_.push_back("cancel");
}
bool FakeRunWorker::identity_pause_pending() const {
    std::lock_guard lock(mu_);
    return identity_pause_;
}
void FakeRunWorker::request_resume(const std::string& action) {
    std::lock_guard lock(mu_);
    requests_.push_back("resume:" + action);
    state_ = "running";
}
void FakeRunWorker::run(std::stop_token stop) {
    script_->perform("worker.run");
    std::unique_lock lock(mu_);
    if (fail_) throw std::runtime_error(*fail_);
    if (state_ == "starting") state_ = "running";
    script_->clock().wait_until(lock, changed_, common::SteadyTime::max(), [&] { return final_state_.has_value(); },
                                stop);
    if (final_state_) state_ = *final_state_;
}
void FakeRunWorker::abandon() {
    std::lock_guard lock(mu_);
    requests_.push_back("abandon");
    state_ = "cancelled";
}

}  // namespace lumenook::testing

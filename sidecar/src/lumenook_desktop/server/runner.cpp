#include "lumenook_desktop/server/runner.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <stdexcept>

#include <common/assign_or_return.hpp>
#include <common/detached_thread.hpp>
#include <nlohmann/json.hpp>

#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/environment.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"
#include "lumenook_desktop/server/runner_internal.hpp"

namespace lumenook_desktop::server::runner {

using detail::join;
using detail::log;

namespace detail {

const logging::Logger& log() {
    static const logging::Logger instance("lumenook_desktop.server.runner");
    return instance;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

}  // namespace detail

namespace {

std::string label_or_code(const contracts::DesktopFormResponse& response) {
    return response.form_label.empty() ? response.form_code : response.form_label;
}

bool payload_is_empty(const contracts::DesktopFormResponse& response) {
    return response.fields.empty() && response.instances.empty() && response.rows.empty() &&
           response.sub_screens.empty();
}

// AutomationId -> mapping id over `controls`, the first mapping id of an AutomationId winning.
void invert_into(const contracts::KeyedList<contracts::DesktopControl>& controls,
                 std::map<std::string, std::string>& out) {
    for (const auto& [mapping_id, control] : controls) {
        if (!control.locator.value.empty()) out.emplace(control.locator.value, mapping_id);
    }
}

}  // namespace

bool is_no_forms_remaining(const client::BackendError& error) {
    if (error.kind != client::BackendErrorKind::HttpStatus || (error.status != 400 && error.status != 500)) {
        return false;
    }
    const auto body = nlohmann::json::parse(error.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("message") || !body["message"].is_string()) return false;
    std::string message = body["message"].get<std::string>();
    for (char& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return message.find("no drake desktop form remains") != std::string::npos;
}

RunWorker::RunWorker(models::RunContext context, std::shared_ptr<client::BackendClient> client,
                     state::ProgressCallback progress_callback, const adapters::AdapterRegistry& adapter_registry,
                     std::shared_ptr<lumenook::common::Clock> clock, capture::ScreenshotSeams screenshots,
                     automation::drake::DrakeDesktopPtr desktop)
    : context_(std::move(context)),
      client_(std::move(client)),
      progress_callback_(std::move(progress_callback)),
      registry_(adapter_registry),
      clock_(std::move(clock)),
      shots_([&] {
          if (!screenshots.clock) screenshots.clock = clock_;
          return std::move(screenshots);
      }()),
      pause_signal_(std::make_shared<automation::drake::dialogs::PauseSignal>()),
      desktop_(desktop ? std::move(desktop)
                       : std::make_shared<automation::drake::DrakeDesktop>(automation::drake::DesktopSeams{.clock = clock_})) {}

state::RunStarter make_run_starter(std::shared_ptr<lumenook::common::HttpClient> http,
                                   std::shared_ptr<lumenook::common::Clock> clock, client::EnvLookup env,
                                   capture::ScreenSeams screen, automation::drake::DrakeDesktopPtr desktop) {
    return [http, clock, env, screen, desktop](const models::RunContext& context, state::ProgressCallback progress,
                              const adapters::AdapterRegistry& registry) -> tl::expected<state::RunHandle, std::string> {
        auto backend = std::make_shared<client::BackendClient>(context.backend_base_url, context.automation_token,
                                                               context.run_id, context.platform, context.client_id,
                                                               context.tax_year, http, clock, env);
        auto worker = std::make_shared<RunWorker>(context, backend, std::move(progress), registry, clock,
                                                  capture::ScreenshotSeams{screen, http, clock, capture::HEARTBEAT_SECONDS, {}},
                                                  desktop);
        return state::RunHandle{worker, [backend] { backend->aclose(); }};
    };
}

// ---------------------------------------------------------------- views

RunWorker::RunState RunWorker::state() const {
    std::lock_guard lock(view_mu_);
    return state_;
}
std::optional<std::string> RunWorker::current_form() const {
    std::lock_guard lock(view_mu_);
    return current_form_;
}
std::optional<std::string> RunWorker::current_form_label() const {
    std::lock_guard lock(view_mu_);
    return current_form_label_;
}
std::optional<long long> RunWorker::total_forms() const {
    std::lock_guard lock(view_mu_);
    return total_forms_;
}
bool RunWorker::supports_skip() const {
    std::lock_guard lock(view_mu_);
    return supports_skip_;
}
std::optional<std::string> RunWorker::current_timestep_id() const {
    std::lock_guard lock(view_mu_);
    return current_timestep_id_;
}
std::optional<models::DetailProgress> RunWorker::detail_progress() const {
    std::lock_guard lock(view_mu_);
    return detail_progress_;
}
adapters::DrakeDesktopAdapter* RunWorker::adapter() {
    std::lock_guard lock(view_mu_);
    return adapter_.get();
}
std::optional<models::DrakeWindowState> RunWorker::window_state() {
    std::shared_ptr<adapters::DrakeDesktopAdapter> a;
    {
        std::lock_guard lock(view_mu_);
        a = adapter_;
    }
    return a ? a->window_state() : std::nullopt;
}

void RunWorker::set_state(RunState state) {
    std::lock_guard lock(view_mu_);
    state_ = state;
}

void RunWorker::force_failed() { set_state(RunState::Failed); }

void RunWorker::set_current_form(const std::string& form_code, const std::string& label) {
    std::lock_guard lock(view_mu_);
    current_form_ = form_code;
    current_form_label_ = label;
    current_form_base_label_ = label;
}

void RunWorker::drop_step_label() {
    std::lock_guard lock(view_mu_);
    if (!current_form_base_label_.empty()) current_form_label_ = current_form_base_label_;
    detail_progress_.reset();
}

bool RunWorker::in_return_setup() const { return current_form() == std::optional<std::string>(RETURN_SETUP_FORM); }

void RunWorker::request_cancel() {
    log().info("RunWorker: cancel requested run_id={}", context_.run_id);
    shots_.on_stop_requested();
    cancel_.request_stop();
    std::lock_guard lock(view_mu_);
    resume_gate_open_ = true;  // a paused run wakes up and notices the cancel
    resume_cv_.notify_all();
}

void RunWorker::abandon() {
    cancel_.request_stop();
    stop_dialog_watcher();
    if (result_claimed_.exchange(true)) {
        log().info("RunWorker: run_id={} has its terminal result already; its thread is left to end", context_.run_id);
        return;
    }
    log().warning("RunWorker: run_id={} ends without its thread, which waits on a call into Drake that does not return",
                  context_.run_id);
    set_state(RunState::Cancelled);
    contracts::RunResult result;
    result.run_id = context_.run_id;
    result.state = wire_name(RunState::Cancelled);
    result.errors = {RUN_ABANDONED_MESSAGE};
    // The stuck thread may be inside the close of the last form's screen: the form's result goes back
    // unless a close has cleared the screens since it was built. Only the kept record, the adapter's
    // count and the back-end client are touched here.
    std::shared_ptr<adapters::DrakeDesktopAdapter> adapter;
    {
        std::lock_guard lock(view_mu_);
        adapter = adapter_;
    }
    if (const auto withdrawn = withdraw_unsaved_result(adapter.get())) result.errors.push_back(withdrawn->error);
    // What the stuck thread did to the return cannot be told: a bulk queue must not move on.
    result.safe_to_advance = !context_.sequential;
    result.completed_at = clock_->system_now();
    progress_callback_(result);
    if (auto posted = send_result(result, std::nullopt); !posted)
        log().error("RunWorker: could not post the abandoned run's result: {}", posted.error().message);
}

// ---------------------------------------------------------------- narration (adapter's thread)

void RunWorker::set_form_step_detail(const std::string& step) {
    std::lock_guard lock(view_mu_);
    if (current_form_ == std::optional<std::string>(RETURN_SETUP_FORM)) return;
    current_form_label_ = current_form_base_label_.empty() ? step : current_form_base_label_ + " — " + step;
}

void RunWorker::set_return_setup_detail(const std::string& detail) {
    {
        std::lock_guard lock(view_mu_);
        if (current_form_ != std::optional<std::string>(RETURN_SETUP_FORM)) return;
        current_form_label_ = detail;
    }
    shots_.on_setup_detail(detail);
}

void RunWorker::report_detail_progress(const std::string& label, int done, int total) {
    std::lock_guard lock(view_mu_);
    detail_progress_ = models::DetailProgress{label, done, total};
}

// ---------------------------------------------------------------- the run

void RunWorker::run(std::stop_token stop) {
    const std::stop_callback on_stop(stop, [this] { request_cancel(); });
    if (auto result = run_to_end(); !result) throw std::runtime_error(result.error().message);
}

tl::expected<contracts::RunResult, client::BackendError> RunWorker::run_to_end() {
    set_state(RunState::Running);
    log().info("RunWorker: starting run_id={} platform={} client_id={} tax_year={}", context_.run_id,
               context_.platform, context_.client_id, context_.tax_year);
    automation::drake::uia_find::HEALTH.reset_run();
    automation::drake::environment::log_snapshot(*desktop_);
    Totals totals;

    Step<> ran;
    try {
        ran = open_adapter();
        if (ran) ran = guarded(totals);
    } catch (const std::exception& e) {
        // An adapter that raises ends the run as a failed back-end call at the guard would.
        ran = tl::unexpected(RunExit{GuardFailure{e.what(), std::nullopt}});
    }
    if (!ran) return end_run(std::move(ran.error()), totals);
    return finish(totals);
}

tl::expected<contracts::RunResult, client::BackendError> RunWorker::end_run(RunExit exit, Totals& totals) {
    if (auto* posted = std::get_if<ResultPosted>(&exit)) {
        closing_steps(totals);
        return std::move(posted->result);
    }
    if (auto* lost = std::get_if<PostFailed>(&exit)) {
        closing_steps(totals);
        return tl::unexpected(std::move(lost->error));
    }
    const auto& failure = std::get<GuardFailure>(exit);
    if (failure.backend && is_no_forms_remaining(*failure.backend)) {
        log().info("RunWorker: backend reported no remaining forms");
        set_state(totals.errors.empty() ? RunState::Completed : RunState::CompletedWithErrors);
    } else {
        log().error("RunWorker: run failed: {}", failure.text);
        totals.errors.push_back(failure.text);
        set_state(RunState::Failed);
    }
    return finish(totals);
}

tl::expected<contracts::RunResult, client::BackendError> RunWorker::finish(Totals& totals) {
    closing_steps(totals);
    withdraw_unsaved_result(totals);
    return final_result(totals);
}

RunWorker::Step<> RunWorker::open_adapter() {
    auto created = registry_.create(context_.platform);
    std::shared_ptr<adapters::DrakeDesktopAdapter> adapter(dynamic_cast<adapters::DrakeDesktopAdapter*>(created.get()));
    if (!adapter) return fail("No adapter registered for platform '" + context_.platform + "'", "internal_error");
    created.release();
    {
        std::lock_guard lock(view_mu_);
        adapter_ = adapter;
    }
    adapter->set_pause_signal(pause_signal_);
    adapter->set_detail_progress_callback(
        [this](const std::string& label, int done, int total) { report_detail_progress(label, done, total); });
    adapter->set_resolve_rows_callback([this](const std::string& form_code, const auto& groups, const auto& rows,
                                              const contracts::DesktopDetailCheck* check) {
        return sync_resolve_rows(form_code, groups, rows, check);
    });
    const auto preflight = adapter->preflight_check();
    if (!preflight.ok) return fail(preflight.message, "uia_unavailable");
    return {};
}

RunWorker::Step<> RunWorker::guarded(Totals& totals) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto job, must(client_->job_init()));
    {
        std::lock_guard lock(view_mu_);
        total_forms_ = job.total_forms;
        supports_skip_ = job.supports_skip;
    }
    popups_.auto_traverse = job.auto_traverse_popups;
    assign_timestep(job.setup_timestep_id.value_or(""));
    if (!job.start_form) {
        log().info("RunWorker: no forms to fill");
        return post_plain_result(RunState::Completed);
    }

    set_current_form(RETURN_SETUP_FORM, "Opening Drake return");
    const auto drake_pid = adapter_->resolve_drake_process_id();
    // The dialog watcher (over the pause signal, filtered by Drake's process id), then the run
    // screenshots with the setup timestep ("entry" frame).
    start_dialog_watcher(drake_pid);
    watcher_started_ = true;
    std::optional<std::uint32_t> screenshot_pid;
    if (drake_pid && *drake_pid > 0) screenshot_pid = static_cast<std::uint32_t>(*drake_pid);
    shots_.start(client_, context_.platform, screenshot_pid, job.setup_timestep_id.value_or(""));
    log().info("RunWorker: Drake process id {}", drake_pid ? std::to_string(*drake_pid) : "unknown");

    if (auto opened = return_setup(job); !opened) return opened;

    const auto connected = adapter_->connect_and_verify(job.client_ref, /*verify_identity=*/false);
    if (!connected.ok) return fail_with_finalize(connected.message, "drake_not_found");
    return_owned_ = true;
    log().info("RunWorker: Drake connection verified run_id={}", context_.run_id);
    take_frame("opened");

    if (auto filled = form_loop(job, totals); !filled) return filled;

    // After the form loop: clean Drake up (and close the return of a bulk run).
    const auto now = state();
    if (watcher_started_ && !cancel_requested() && now != RunState::Failed && now != RunState::Cancelled) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto outcome, finalize_owned_return());
        if (context_.sequential && !outcome.safe_to_advance()) {
            const std::string message =
                outcome.close_errors.empty() ? COULD_NOT_CLOSE_RETURN : join(outcome.close_errors, "; ");
            return fail(message, "return_close_failed", false, with_cleanup_errors(message, outcome));
        }
        totals.errors.insert(totals.errors.end(), outcome.cleanup_errors.begin(), outcome.cleanup_errors.end());
    }
    return {};
}

tl::unexpected<RunWorker::RunExit> RunWorker::post_plain_result(RunState state) {
    set_state(state);
    contracts::RunResult result;
    result.run_id = context_.run_id;
    result.state = wire_name(state);
    result.completed_at = clock_->system_now();
    progress_callback_(result);
    return stop_with(result);
}

RunWorker::Step<> RunWorker::return_setup(const contracts::DesktopJobInitResponse& job) {
    while (true) {
        if (cancel_requested()) return fail("Run cancelled during return setup", "cancelled");
        const auto result = adapter_->ensure_return_open(job.client_ref, job.create_return, cancel_.get_token(),
                                                         [this](const std::string& d) { set_return_setup_detail(d); });
        // A result that needs the preparer pauses the run; setup starts again after the resume.
        LUMENOOK_ASSIGN_OR_RETURN(const bool paused, handle_return_setup_pause(result));
        if (paused) continue;
        if (result.identity_confirm_required) {
            if (context_.sequential) {
                if (switch_return(job)) {
                    return_owned_ = true;
                    return {};
                }
                const std::string message = result.pause_dialog && !result.pause_dialog->message_preview.empty()
                                                ? result.pause_dialog->message_preview
                                                : "Open Drake return does not match expected client identity.";
                return fail(message, "identity_mismatch", false);
            }
            return identity_pause(job, result);
        }
        if (!result.success) return fail(result.error_message, "drake_not_found");
        return_owned_ = true;
        return {};
    }
}

bool RunWorker::switch_return(const contracts::DesktopJobInitResponse& job) {
    set_current_form(RETURN_SETUP_FORM, "Switching Drake return");
    const auto result = adapter_->switch_to_expected_return(job.client_ref, job.create_return, cancel_.get_token());
    if (!result.success) log().warning("RunWorker: switching the return failed: {}", result.error_message);
    return result.success;
}

RunWorker::Step<> RunWorker::form_loop(const contracts::DesktopJobInitResponse& job, Totals& totals) {
    std::optional<std::string> code = job.start_form;
    std::optional<contracts::LastResult> last_result;
    std::set<std::string> empty_forms;
    const auto given_up = [&](const std::string& c) { return forms_given_up_.count(c) > 0; };

    while (code) {
        const std::string form_code = *code;
        if (cancel_requested()) {
            set_state(RunState::Cancelled);
            break;
        }
        {
            std::lock_guard lock(view_mu_);
            current_form_ = form_code;
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto response, must(client_->get_form(form_code, last_result, std::nullopt,
                                                                              true, given_up_sorted())));
        assign_timestep(response.timestep_id.value_or(""));
        if (!response.ok) return fail("Backend returned unusable payload for form " + form_code, "backend_error");

        const std::string label = label_or_code(response);
        {
            std::lock_guard lock(view_mu_);
            current_form_base_label_ = label;
            current_form_label_ = label;
            detail_progress_.reset();
        }
        remember_control_maps(response);
        take_frame("before");

        if (payload_is_empty(response)) {
            // Nothing to write: Drake is not touched, and the empty result travels with the next request.
            contracts::LastResult empty;
            empty.form_code = form_code;
            last_result = empty;
            empty_forms.insert(form_code);
            if (response.next_form && !given_up(*response.next_form) && !empty_forms.count(*response.next_form)) {
                code = response.next_form;
                continue;
            }
            LUMENOOK_ASSIGN_OR_RETURN(const auto next, fetch_next_form(last_result));
            if (next && (given_up(*next) || empty_forms.count(*next))) {
                log().warning("RunWorker: the back end offered form {} again; ending the form queue", *next);
                break;
            }
            code = next;
            continue;
        }

        // The pass: repeated while a pop-up was got past with the form still on screen.
        FormResult result;
        PassEnd end = PassEnd::Done;
        while (true) {
            const auto on_detail = [this](const std::string& step) { set_form_step_detail(step); };
            const bool resume = form_attempt_ > 0;
            publish_traversal_budget(form_code);
            result = resume ? adapter_->resume_form(response, cancel_.get_token(), on_detail)
                            : adapter_->execute_form(response, cancel_.get_token(), on_detail);
            if (!result.user_pause_required) {
                forget_identical_pauses(form_code);
                end = PassEnd::Done;
                break;
            }
            LUMENOOK_ASSIGN_OR_RETURN(end, handle_pass_pause(result, response));
            if (end != PassEnd::Repeat) break;
            ++form_attempt_;
        }
        form_attempt_ = 0;
        for (const auto& warning : carried_warnings_) {
            if (std::find(result.warnings.begin(), result.warnings.end(), warning) == result.warnings.end()) {
                result.add_warning(warning);
            }
        }
        carried_warnings_.clear();

        if (cancel_requested()) {
            set_state(RunState::Cancelled);
            break;
        }
        take_frame("after");
        if (end == PassEnd::LeftScreen && !popups_.settle_left_screen(result, response)) {
            forms_given_up_.insert(form_code);
        }

        totals.forms += 1;
        totals.fields += result.fields_written + result.fields_skipped + result.fields_failed;
        totals.written += result.fields_written;
        totals.skipped += result.fields_skipped;
        totals.failed += result.fields_failed;
        const auto listed_errors = automation::drake::listed_messages(result.errors);
        totals.errors.insert(totals.errors.end(), listed_errors.begin(), listed_errors.end());
        log().info("RunWorker: form {} written={} skipped={} failed={} errors={} warnings={}", form_code,
                   result.fields_written, result.fields_skipped, result.fields_failed, join(listed_errors, "; "),
                   join(automation::drake::listed_messages(result.warnings), "; "));
        popups_.record_list_misses(form_code, result);

        // A skipped form is no success, whatever of it reached Drake before the pause.
        const bool skipped = end == PassEnd::Skipped;
        const bool success = !skipped && result.success();
        std::optional<int> attempt;
        if (success) {
            form_failure_counts_.erase(form_code);
            consecutive_forms_given_up_ = 0;
        } else if (!skipped) {
            attempt = ++form_failure_counts_[form_code];
            log().warning("RunWorker: form {} failed, attempt {} of {}", form_code, *attempt,
                          MAX_FORM_FAILURE_ATTEMPTS);
        }
        const bool no_progress = result.fields_written == 0 && result.fields_skipped == 0 &&
                                 result.completed_row_indices.empty() && !result.warnings.empty();
        if (no_progress) {
            if (!form_no_progress_counts_.count(form_code)) no_progress_order_.push_back(form_code);
            const int passes = ++form_no_progress_counts_[form_code];
            if (passes >= MAX_FORM_NO_PROGRESS_PASSES) {
                forms_given_up_.insert(form_code);
                issues_.record(contracts::form_given_up(
                    form_code, "Quik-Pass tried this screen " + std::to_string(passes) +
                                   " times and could not place its data."));
                const std::string text = "Form " + label + " was attempted " + std::to_string(passes) +
                                         " times and wrote nothing — its data was left unfilled. Check this screen "
                                         "in Drake.";
                result.warnings.push_back(text);
                totals.errors.push_back(text);
            }
        } else if (form_no_progress_counts_.erase(form_code)) {
            std::erase(no_progress_order_, form_code);
        }

        contracts::ProgressEvent progress;
        progress.run_id = context_.run_id;
        progress.form_code = form_code;
        progress.form_label = label;
        progress.fields_written = result.fields_written;
        progress.fields_skipped = result.fields_skipped;
        progress.fields_failed = result.fields_failed;
        if (!result.warnings.empty())
            progress.message = automation::drake::cut_message(join(automation::drake::listed_messages(result.warnings), "; "));
        progress.timestamp = clock_->system_now();
        progress_callback_(progress);
        (void)client_->post_event(progress);  // a progress event that cannot be posted is only logged

        last_result = build_last_result(form_code, result, success, attempt);

        const bool give_up =
            skipped || (!success && (!result.retryable || attempt.value_or(0) >= MAX_FORM_FAILURE_ATTEMPTS));
        if (give_up && attempt.value_or(0) >= MAX_FORM_FAILURE_ATTEMPTS) last_result->exhausted_retries = true;
        // Drake saves the form's screen only as it closes, after this result has gone.
        note_result_on_open_screen(*last_result, label);
        if (give_up) {
            if (auto gave_up = give_up_form(form_code, response, result, skipped, *last_result, totals); !gave_up) {
                return gave_up;
            }
            last_result.reset();
        } else if (!success) {
            log().info("RunWorker: retrying form {}", form_code);
            continue;
        }

        if (response.next_form && !given_up(*response.next_form)) {
            code = response.next_form;
            continue;
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto next, fetch_next_form(last_result));
        last_result.reset();
        if (next && given_up(*next)) {
            log().warning("RunWorker: the back end offered given-up form {} again; ending the form queue", *next);
            break;
        }
        code = next;
    }
    return {};
}

RunWorker::Step<> RunWorker::give_up_form(const std::string& form_code, const contracts::DesktopFormResponse& response,
                                          const FormResult& result, bool skipped, contracts::LastResult& last_result,
                                          Totals& totals) {
    forms_given_up_.insert(form_code);
    if (skipped) {
        popups_.record_skip(form_code);
    } else {
        ++consecutive_forms_given_up_;
        issues_.record(give_up_issue(form_code, result.errors,
                                     result.retryable ? std::optional(MAX_FORM_FAILURE_ATTEMPTS) : std::nullopt));
    }
    last_result.issues = issues_.for_wire(form_code);
    if (const auto reported = client_->get_form(form_code, last_result, std::nullopt, false, given_up_sorted());
        !reported) {
        log().warning("RunWorker: reporting given-up form {} failed: {}", form_code, reported.error().message);
    }
    const std::string label = label_or_code(response);
    if (skipped) {
        totals.errors.push_back("Form " + form_code + " (" + label + ") was skipped by the pro.");
        return {};
    }
    const std::string text = "Form " + form_code + " (" + label + ") was given up" +
                             (result.retryable ? " after 3 attempts" : "") + ": " +
                             (result.errors.empty() ? "Form entry failed"
                                                    : join(automation::drake::listed_messages(result.errors), "; "));
    totals.errors.push_back(text);
    // Drake must be shown to be on a surface the run knows (or the preparer must make it so) first.
    if (auto proven = ensure_known_surface(form_code); !proven) return proven;
    if (consecutive_forms_given_up_ >= MAX_CONSECUTIVE_FORMS_GIVEN_UP) {
        return fail_with_finalize(std::to_string(consecutive_forms_given_up_) +
                                      " forms in a row could not be completed, so the run stopped. Last: " + text,
                                  "form_entry_failed");
    }
    return {};
}

contracts::LastResult RunWorker::build_last_result(const std::string& form_code, const FormResult& result,
                                                   bool success, std::optional<int> attempt) {
    contracts::LastResult out;
    out.form_code = form_code;
    out.fields_written = result.fields_written;
    out.fields_skipped = result.fields_skipped;
    out.fields_failed = result.fields_failed;
    out.errors = automation::drake::listed_messages(result.errors);
    out.warnings = automation::drake::listed_messages(result.warnings);
    for (const auto& [aid, outcome] : result.details) out.details.items.emplace_back(aid, outcome);
    out.success = success;
    out.completed_row_indices.assign(result.completed_row_indices.begin(), result.completed_row_indices.end());
    out.completed_data_ids = result.completed_data_ids;
    out.issues = issues_.for_wire(form_code);
    out.uia_health = take_uia_health(form_code);
    if (attempt) out.attempt_number = *attempt;
    out.non_retryable = !result.retryable;
    return out;
}

RunWorker::Step<std::optional<std::string>> RunWorker::fetch_next_form(
    const std::optional<contracts::LastResult>& last_result) {
    if (last_result) last_result_sent_ = last_result;
    auto next = client_->get_form(std::nullopt, last_result, std::nullopt, false, given_up_sorted());
    if (!next && is_no_forms_remaining(next.error())) return std::optional<std::string>{};
    LUMENOOK_ASSIGN_OR_RETURN(const auto answer, must(std::move(next)));
    return answer.ok ? std::optional(answer.form_code) : std::nullopt;
}

contracts::UiaHealth RunWorker::take_uia_health(const std::string& form_code) {
    const auto tally = automation::drake::uia_find::HEALTH.take_form();
    const auto level = tally.unreachable > 0 ? logging::Level::Warning : logging::Level::Info;
    if (log().enabled(level)) {
        log().log(level, fmt::format("uia_health: form={} found={} absent={} unreachable={} instant_failures={}",
                                     form_code, tally.found, tally.absent, tally.unreachable, tally.instant));
    }
    return {tally.found, tally.absent, tally.unreachable, tally.instant};
}

void RunWorker::remember_control_maps(const contracts::DesktopFormResponse& response) {
    // Kept for the whole run: a pause names fields through the map of the screen on display, which is
    // often an earlier form's, and one AutomationId can mean different fields on different screens.
    const auto store = [this](const std::optional<std::string>& signal, const std::map<std::string, std::string>& map) {
        if (map.empty()) return;
        for (const auto& key : automation::drake::detection::signal_lookup_keys(signal)) field_maps_by_signal_[key] = map;
    };
    std::map<std::string, std::string> screen_map;
    invert_into(response.screen.fields, screen_map);
    for (const auto& [name, sub] : response.screen.sub_screens) invert_into(sub.fields, screen_map);
    store(response.screen.signal_key ? response.screen.signal_key : std::optional(response.form_code), screen_map);
    for (const auto& [name, sub] : response.screen.sub_screens) {
        if (!sub.signal_key) continue;
        std::map<std::string, std::string> own;
        invert_into(sub.fields, own);
        store(sub.signal_key, own);
    }
    std::lock_guard lock(published_maps_->mu);
    published_maps_->maps = field_maps_by_signal_;
}

void RunWorker::assign_timestep(const std::string& timestep_id) {
    {
        std::lock_guard lock(view_mu_);
        current_timestep_id_ = timestep_id;
    }
    shots_.set_timestep(timestep_id);  // an empty id holds later frames back
    log().info("[timestep-boundary] id={}", timestep_id.empty() ? "none" : timestep_id);
}

void RunWorker::take_frame(const std::string& phase) { shots_.capture(phase); }

std::vector<std::string> RunWorker::given_up_sorted() const {
    return {forms_given_up_.begin(), forms_given_up_.end()};  // a std::set is already in text order
}

contracts::DesktopResolveRowsResponse RunWorker::sync_resolve_rows(
    const std::string& form_code, const std::vector<contracts::DesktopResolveGroup>& groups,
    const std::vector<contracts::DesktopGridRow>& grid_rows, const contracts::DesktopDetailCheck* detail_check) {
    // The adapter's thread waits here while the call runs on a thread of its own; the wait is bounded
    // even if the call never comes back.
    struct Pending {
        std::mutex mu;
        std::condition_variable_any cv;
        std::optional<client::Result<contracts::DesktopResolveRowsResponse>> answer;
    };
    auto pending = std::make_shared<Pending>();
    std::optional<contracts::DesktopDetailCheck> check;
    if (detail_check) check = *detail_check;
    const auto started = lumenook::common::start_detached_thread(
        [pending, client = client_, form_code, groups, grid_rows, check] {
            auto answer = client->resolve_rows(form_code, groups, grid_rows, check);
            std::lock_guard lock(pending->mu);
            pending->answer = std::move(answer);
            pending->cv.notify_all();
        });
    if (!started)
        throw std::runtime_error("Row resolution for form " + form_code +
                                 " could not start: " + started.error());
    std::unique_lock lock(pending->mu);
    const auto wait = std::chrono::duration_cast<lumenook::common::Duration>(
        std::chrono::duration<double>(RESOLVE_ROWS_WAIT_SECONDS));
    if (!clock_->wait_for(lock, pending->cv, wait, [&] { return pending->answer.has_value(); })) {
        throw std::runtime_error("Row resolution for form " + form_code + " got no answer within 40 s");
    }
    if (!*pending->answer) throw std::runtime_error(pending->answer->error().message);
    return **pending->answer;
}

}  // namespace lumenook_desktop::server::runner

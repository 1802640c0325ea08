#include "lumenook_desktop/server/state.hpp"

#include <condition_variable>

#include <common/detached_thread.hpp>
#include <fmt/format.h>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::state {

using lumenook::common::Clock;
using models::StatusResponse;

namespace {

const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.state");
    return logger;
}

double seconds_between(lumenook::common::SteadyTime from, lumenook::common::SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

lumenook::common::Duration seconds(double s) {
    return std::chrono::duration_cast<lumenook::common::Duration>(std::chrono::duration<double>(s));
}

}  // namespace

// The active run's ending, shared by its task, its thread and /cancel.
struct ProcessState::RunEnding {
    std::mutex mu;
    std::condition_variable_any cv;
    bool finished = false;                                  // the worker's run has returned
    std::optional<lumenook::common::SteadyTime> cancelled;  // when the run was first asked to stop

    void cancel(lumenook::common::SteadyTime now) {
        std::lock_guard lock(mu);
        if (!cancelled) cancelled = now;
        cv.notify_all();
    }
};

class ProcessState::EventSink {
public:
    explicit EventSink(ProcessState* state) : state_(state) {}
    void deliver(std::uint64_t run_serial, const WorkerEvent& event) {
        std::lock_guard lock(mu_);
        if (state_) state_->progress_callback(run_serial, event);
    }
    void detach() {
        std::lock_guard lock(mu_);
        state_ = nullptr;
    }

private:
    std::mutex mu_;
    ProcessState* state_;
};

namespace {

// The table lists the states in their declaration order, so a state's word is found by its value.
constexpr bool words_follow_the_enum() {
    for (std::size_t i = 0; i < std::size(kRunStateWords); ++i) {
        if (static_cast<std::size_t>(kRunStateWords[i].first) != i) return false;
    }
    return true;
}
static_assert(words_follow_the_enum());

}  // namespace

std::string_view wire_name(RunState state) { return kRunStateWords[static_cast<std::size_t>(state)].second; }

std::optional<RunState> run_state_from_wire(std::string_view word) {
    for (const auto& [value, text] : kRunStateWords) {
        if (text == word) return value;
    }
    return std::nullopt;
}

bool is_terminal(RunState state) {
    return state == RunState::Failed || state == RunState::Cancelled || state == RunState::Completed ||
           state == RunState::CompletedWithErrors;
}

std::string operation_state(std::string_view hold_name) {
    if (hold_name == "open_return" || hold_name == "navigate") return "navigating";
    if (hold_name == "print_form" || hold_name == "capture_1040") return "capturing";
    return "running";
}

ProcessState::ProcessState(std::shared_ptr<Clock> clock, runtime::Post loop_post, runtime::SupervisedTasks& tasks)
    : clock_(std::move(clock)), loop_post_(std::move(loop_post)), tasks_(tasks), sink_(std::make_shared<EventSink>(this)) {}

ProcessState::~ProcessState() { sink_->detach(); }

ProcessState::Hold::~Hold() { state_.release(generation_); }

// --- claim and release ---

tl::expected<void, Refusal> ProcessState::claim_locked(const std::string& name) {
    const auto now = clock_->now();
    if (hold_) {
        const double age = hold_->started_at ? seconds_between(*hold_->started_at, now) : 0.0;
        const bool stale = hold_->started_at && age >= DRAKE_OPERATION_STALE_SECONDS;
        const bool holder_works = !hold_->holder.expired();
        if (stale && holder_works) {
            log().warning(
                "drake_operation: '{}' has held the lock for {:.0f}s (over the {:.0f}s stale ceiling), but its worker "
                "thread is still working — refusing '{}' until it returns",
                hold_->name, age, DRAKE_OPERATION_STALE_SECONDS, name);
        }
        if (!stale || holder_works) {
            return tl::unexpected(
                Refusal{409, fmt::format("Drake is busy: operation '{}' has been active for {:.0f}s", hold_->name, age)});
        }
        log().warning(
            "drake_operation: '{}' has held the lock for {:.0f}s (over the {:.0f}s stale ceiling) — overriding it for "
            "'{}'. Its UIA call is likely wedged; the orphaned worker thread cannot be killed and may still be driving "
            "Drake.",
            hold_->name, age, DRAKE_OPERATION_STALE_SECONDS, name);
    }
    if (_active_worker) {
        const auto state = _active_worker->state();
        const auto run_id = _active_run_id.value_or("");
        if (state == RunState::Running || state == RunState::Paused) {
            return tl::unexpected(Refusal{409, fmt::format("Drake is busy: run {} is {}", run_id, wire_name(state))});
        }
        if (state == RunState::Starting) {
            const bool has_start = hold_ && hold_->started_at;
            const double age = has_start ? seconds_between(*hold_->started_at, now) : 0.0;
            if (!has_start || age < RUN_STARTING_STALE_SECONDS) {
                return tl::unexpected(Refusal{409, fmt::format("Drake is busy: run {} is starting", run_id)});
            }
            log().warning(
                "drake_operation: run {} has been 'starting' for {:.0f}s (over the {:.0f}s ceiling) — its task died "
                "before RunWorker.run(). Discarding it for '{}' so the wedge does not outlive the run.",
                run_id, age, RUN_STARTING_STALE_SECONDS, name);
            _active_worker.reset();
            _active_run_id.reset();
        }
    }
    hold_ = HoldRecord{name, now, next_generation_++};
    _operation_cancel = false;
    _operation_detail.reset();
    return {};
}

void ProcessState::release_locked(std::uint64_t generation) {
    if (!hold_ || hold_->generation != generation) return;  // taken over since: not ours to free
    hold_.reset();
    _operation_detail.reset();
}

void ProcessState::release(std::uint64_t generation) {
    std::lock_guard lock(_run_lock);
    release_locked(generation);
}

tl::expected<ProcessState::HoldPtr, Refusal> ProcessState::claim_operation(const std::string& hold_name) {
    std::lock_guard lock(_run_lock);
    if (auto claimed = claim_locked(hold_name); !claimed) return tl::unexpected(claimed.error());
    HoldPtr hold(new Hold(*this, hold_->generation));
    hold_->holder = hold;
    return hold;
}

void ProcessState::set_operation_detail(std::optional<std::string> detail) {
    std::lock_guard lock(_run_lock);
    _operation_detail = std::move(detail);
}

bool ProcessState::operation_cancel_requested() const {
    std::lock_guard lock(_run_lock);
    return _operation_cancel;
}

// --- scoped hold ---

tl::expected<ScopedOperation, Refusal> ScopedOperation::enter(ProcessState& state, const std::string& hold_name) {
    auto hold = state.claim_operation(hold_name);
    if (!hold) return tl::unexpected(hold.error());
    // Members end in reverse order: the heartbeat stops before the claim is released.
    struct HeldWithHeartbeat {
        ProcessState::HoldPtr hold;
        std::unique_ptr<runtime::EventLoopHeartbeat> heartbeat;
    };
    auto held = std::make_shared<HeldWithHeartbeat>(
        HeldWithHeartbeat{std::move(*hold), runtime::_event_loop_heartbeat(state.clock(), state.loop_post())});
    ProcessState::Hold* claim = held->hold.get();
    return ScopedOperation(ProcessState::HoldPtr(std::move(held), claim));
}

// --- run start and run task ---

tl::expected<void, Refusal> ProcessState::start_run(const models::RunContext& context, const RunStarter& starter,
                                                    const adapters::AdapterRegistry& registry) {
    std::shared_ptr<RunWorker> worker;
    std::function<void()> close_client;
    std::uint64_t serial = 0;
    std::uint64_t generation = 0;
    const auto ending = std::make_shared<RunEnding>();
    {
        std::lock_guard lock(_run_lock);
        if (auto claimed = claim_locked("fill"); !claimed) return tl::unexpected(claimed.error());
        generation = hold_->generation;
        _terminal_status.reset();
        _last_drake_window.reset();
        _progress_events.clear();
        _run_errors.clear();
        _failure_kind.reset();
        _failure_reason.reset();
        _failed_form.reset();
        _safe_to_advance.reset();
        _last_status_state.reset();
        _active_run_id = context.run_id;
        serial = ++run_serial_;

        // Building the client and the worker only constructs them: nothing here waits or calls out.
        tl::expected<RunHandle, std::string> started = tl::unexpected(std::string("no run worker in this build"));
        try {
            if (starter) {
                started = starter(context, [sink = sink_, serial](const WorkerEvent& e) { sink->deliver(serial, e); },
                                  registry);
            }
        } catch (const std::exception& e) {
            started = tl::unexpected(std::string(e.what()));
        }
        if (!started || !started->worker) {
            // Undo the claim and the run id together, so nothing is left holding Drake.
            _active_run_id.reset();
            release_locked(generation);
            const auto reason = started ? std::string("no run worker") : started.error();
            log().error("start_run: could not start run {}: {}", context.run_id, reason);
            return tl::unexpected(Refusal{500, fmt::format("Could not start run {}: {}", context.run_id, reason)});
        }
        worker = started->worker;
        close_client = started->close_client;
        _active_worker = worker;
        _run_ending = ending;
    }
    const std::string task_name = "run:" + context.run_id;
    tasks_.spawn_supervised(task_name, [this, task_name, worker, close_client, serial, generation, ending](std::stop_token stop) {
        run_task(task_name, worker, close_client, serial, generation, ending, stop);
    });
    return {};
}

namespace {
void run_worker_reporting(const std::string& task_name, state::RunWorker& worker, std::stop_token stop) {
    try {
        worker.run(stop);
    } catch (const std::exception& e) {
        log().error("Unhandled error in run task '{}': {}", task_name, e.what());
        worker.force_failed();
    } catch (...) {
        log().error("Unhandled error in run task '{}': unknown error", task_name);
        worker.force_failed();
    }
}
}  // namespace

void ProcessState::run_within_bound(const std::string& task_name, const std::shared_ptr<RunWorker>& worker,
                                    const std::shared_ptr<RunEnding>& ending, std::stop_token stop) {
    // The process's stop is a cancel with the shorter bound.
    const std::stop_callback on_stop(stop, [this, worker, ending] {
        worker->request_cancel();
        ending->cancel(clock_->now());
    });
    // The run works on a thread nobody joins: a call into a hung Drake can hold it for ever, and this
    // task must still end. It shares what it touches; the clock is kept for its claim.
    const auto started = lumenook::common::start_detached_thread(
        [task_name, worker, ending, stop, clock = clock_, claim = clock_->claim_work()]() mutable {
            claim.bind();
            run_worker_reporting(task_name, *worker, stop);
            claim.release();
            std::lock_guard lock(ending->mu);
            ending->finished = true;
            ending->cv.notify_all();
        },
        "run-worker");
    if (!started) {
        log().warning("Run task '{}': no thread of its own ({}) — the run works on the task's thread", task_name,
                      started.error());
        run_worker_reporting(task_name, *worker, stop);
        return;
    }
    std::unique_lock lock(ending->mu);
    clock_->wait_until(lock, ending->cv, lumenook::common::SteadyTime::max(),
                       [&] { return ending->finished || ending->cancelled.has_value(); });
    while (!ending->finished) {
        const bool stopping = stop.stop_requested();
        const double bound = stopping ? RUN_STOP_BOUND_SECONDS : RUN_CANCEL_BOUND_SECONDS;
        const auto deadline = *ending->cancelled + seconds(bound);
        if (clock_->now() >= deadline) break;
        clock_->wait_until(lock, ending->cv, deadline, [&] { return ending->finished || stop.stop_requested() != stopping; });
    }
    if (ending->finished) return;
    lock.unlock();
    log().warning(
        "Run task '{}': the run did not end within {:.0f}s of its cancel — its thread is stuck in a call into "
        "Drake; the run ends without it",
        task_name, stop.stop_requested() ? RUN_STOP_BOUND_SECONDS : RUN_CANCEL_BOUND_SECONDS);
    worker->abandon();
}

void ProcessState::run_task(const std::string& task_name, std::shared_ptr<RunWorker> worker, std::function<void()> close_client,
                            std::uint64_t run_serial, std::uint64_t fill_generation, std::shared_ptr<RunEnding> ending,
                            std::stop_token stop) {
    auto heartbeat = runtime::_event_loop_heartbeat(*clock_, loop_post_);
    run_within_bound(task_name, worker, ending, stop);
    // Teardown: one failing step never skips the others.
    try {
        heartbeat->stop();
    } catch (const std::exception& e) {
        log().error("Heartbeat task failed during teardown: {}", e.what());
    }
    try {
        if (close_client) close_client();
    } catch (const std::exception& e) {
        log().error("Backend client close failed during teardown: {}", e.what());
    }
    // Read the worker before taking the mutex: the mutex is never held across a call into the worker.
    std::optional<StatusResponse> snapshot;
    RunState state = RunState::Failed;
    std::optional<std::string> label;
    try {
        StatusResponse s;
        state = worker->state();
        label = worker->current_form_label();
        s.state = wire_name(state);
        s.current_form = worker->current_form();
        s.current_form_label = label;
        s.cancel_requested = worker->cancel_requested();
        s.blocking_dialog = worker->blocking_dialog();
        s.total_forms = worker->total_forms();
        s.supports_skip = worker->supports_skip();
        s.current_timestep_id = worker->current_timestep_id();
        snapshot = std::move(s);
    } catch (const std::exception& e) {
        log().error("Could not snapshot terminal run status: {}", e.what());
    }
    std::lock_guard lock(_run_lock);
    const bool still_active = _active_worker == worker && run_serial_ == run_serial;
    if (!still_active) return;  // discarded by a stale-start override: a newer claim owns Drake now
    if (snapshot) {
        snapshot->run_id = _active_run_id;
        snapshot->progress_events = wire_progress_locked();
        snapshot->drake_window = _last_drake_window;
        fill_terminal_failure_fields_locked(*snapshot, state, label);
        _terminal_status = std::move(snapshot);
    }
    _active_worker.reset();
    _active_run_id.reset();
    _run_ending.reset();
    // What an abandoned run's thread may still send belongs to a run that is over.
    ++run_serial_;
    release_locked(fill_generation);
}

void ProcessState::progress_callback(std::uint64_t run_serial, const WorkerEvent& event) {
    std::lock_guard lock(_run_lock);
    if (run_serial != run_serial_) return;  // a discarded run's late event
    if (const auto* progress = std::get_if<contracts::ProgressEvent>(&event)) {
        _progress_events.push_back(*progress);
    } else if (const auto* failure = std::get_if<contracts::FailureEvent>(&event)) {
        _failure_kind = failure->failure_kind;
        _failure_reason = failure->message;
        if (failure->form_code && !failure->form_code->empty()) _failed_form = failure->form_code;
    } else if (const auto* result = std::get_if<contracts::RunResult>(&event)) {
        if (!result->errors.empty()) _run_errors = result->errors;
        if (result->safe_to_advance) _safe_to_advance = result->safe_to_advance;
        if (!_failure_reason && result->state == wire_name(RunState::Failed) && !result->errors.empty()) {
            _failure_reason = result->errors.front();
        }
    }
    // A pause event changes nothing here: the pause is read from the worker itself.
}

std::vector<models::Json> ProcessState::wire_progress_locked() const {
    const auto n = _progress_events.size();
    const auto from = n > _MAX_WIRE_PROGRESS_EVENTS ? n - _MAX_WIRE_PROGRESS_EVENTS : 0;
    std::vector<models::Json> out;
    for (auto i = from; i < n; ++i) out.push_back(contracts::to_json(_progress_events[i]));
    return out;
}

void ProcessState::fill_terminal_failure_fields_locked(StatusResponse& reply, RunState state,
                                                       const std::optional<std::string>& label) const {
    reply.errors.clear();
    reply.failure_reason.reset();
    reply.failure_kind.reset();
    reply.failed_form.reset();
    reply.safe_to_advance.reset();
    if (!is_terminal(state)) return;
    reply.errors = _run_errors;
    reply.failure_reason = _failure_reason;
    reply.failure_kind = _failure_kind;
    reply.safe_to_advance = _safe_to_advance;
    if (_failed_form) {
        reply.failed_form = _failed_form;
    } else if (state == RunState::Failed) {
        reply.failed_form = label;
    }
}

void ProcessState::fill_terminal_failure_fields(StatusResponse& reply, RunState state,
                                                const std::optional<std::string>& label) const {
    std::lock_guard lock(_run_lock);
    fill_terminal_failure_fields_locked(reply, state, label);
}

// --- status, cancel, resume ---

StatusResponse ProcessState::status_view() {
    const auto started = clock_->now();
    std::shared_ptr<RunWorker> worker;
    std::optional<std::string> run_id;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(_run_lock);
        if (!_active_worker) {
            if (hold_) {
                StatusResponse reply;
                reply.run_id = _active_run_id;
                reply.state = operation_state(hold_->name);
                reply.current_form = _operation_detail;
                reply.current_form_label = _operation_detail;
                return reply;
            }
            if (_terminal_status) return *_terminal_status;
            return StatusResponse{};
        }
        worker = _active_worker;
        run_id = _active_run_id;
        serial = run_serial_;
    }

    // The live run: ask the worker without holding the mutex.
    const auto latched = worker->watcher_pause_dialog();
    const auto worker_state = worker->state();
    // A worker that has ended still holds Drake until its task's teardown releases it; the run is told
    // over only from then on (the terminal snapshot), so a caller that starts the next run on seeing
    // the end is not refused as busy.
    auto state = is_terminal(worker_state) ? RunState::Running : worker_state;
    auto dialog = worker->blocking_dialog();
    if (worker_state == RunState::Running && latched) {
        state = RunState::Paused;
        dialog = latched;
    }
    std::optional<models::DrakeWindowState> window;
    if (state != RunState::Paused) window = worker->window_state();

    StatusResponse reply;
    reply.run_id = run_id;
    reply.state = wire_name(state);
    reply.current_form = worker->current_form();
    reply.current_form_label = worker->current_form_label();
    reply.cancel_requested = worker->cancel_requested();
    reply.blocking_dialog = dialog;
    reply.total_forms = worker->total_forms();
    reply.supports_skip = worker->supports_skip();
    reply.current_timestep_id = worker->current_timestep_id();
    reply.detail_progress = worker->detail_progress();

    std::optional<RunState> previous;
    bool changed = false;
    {
        std::lock_guard lock(_run_lock);
        const bool same_run = serial == run_serial_;
        if (same_run) {
            if (state == RunState::Paused) {
                window = _last_drake_window;
            } else if (window) {
                _last_drake_window = window;
            }
            if (_last_status_state != state) {
                previous = _last_status_state;
                _last_status_state = state;
                changed = true;
            }
        }
        reply.progress_events = wire_progress_locked();
        fill_terminal_failure_fields_locked(reply, state, reply.current_form_label);
    }
    reply.drake_window = window;

    const double took = clock_->seconds_since(started);
    if (changed) {
        log().info("STATUS: state {} -> {} (watcher_pause={}, handler={:.3f}s)",
                   previous ? wire_name(*previous) : "<none>", wire_name(state), latched ? "True" : "False", took);
    }
    if (took >= _STATUS_SLOW_WARN_SECONDS) {
        log().warning("STATUS: handler took {:.3f}s (state={}) — blocking call on request path?", took,
                      wire_name(state));
    }
    return reply;
}

tl::expected<void, Refusal> ProcessState::cancel(const std::string& run_id) {
    std::shared_ptr<RunWorker> worker;
    std::shared_ptr<RunEnding> ending;
    {
        std::lock_guard lock(_run_lock);
        if (!_active_worker && hold_) {
            log().info("cancel: requested during operation {}", hold_->name);
            _operation_cancel = true;
            return {};
        }
        if (!_active_worker || _active_run_id != run_id) {
            return tl::unexpected(Refusal{404, "No matching active run"});
        }
        worker = _active_worker;
        ending = _run_ending;
    }
    worker->request_cancel();
    // From now on the run has the cancel bound to end in.
    if (ending) ending->cancel(clock_->now());
    return {};
}

tl::expected<void, Refusal> ProcessState::resume(const models::ResumeRequest& request) {
    std::shared_ptr<RunWorker> worker;
    {
        std::lock_guard lock(_run_lock);
        if (!_active_worker || _active_run_id != request.run_id) {
            return tl::unexpected(Refusal{404, "No matching active run"});
        }
        worker = _active_worker;
    }
    if (worker->state() != RunState::Paused) return tl::unexpected(Refusal{409, "Run is not paused"});
    if (worker->identity_pause_pending() && request.action == "resume") {
        return tl::unexpected(Refusal{409, "Identity mismatch requires use_current_return or switch_return"});
    }
    const auto form = worker->current_form();
    if (request.action == "skip" && (!form || *form == "return_setup")) {
        return tl::unexpected(Refusal{409, "Skip needs a paused form to leave out"});
    }
    if (auto* adapter = worker->adapter()) {
        if (adapter->has_pending_field_write()) {
            return tl::unexpected(Refusal{409, "Timed-out field write is still unwinding; try Resume again shortly"});
        }
        if (request.action != "skip") {
            const auto scan = adapter->has_blocking_dialog();
            if (scan.is_found()) {
                const auto rule = scan.dialog->rule_id.empty() ? std::string("unknown_modal") : scan.dialog->rule_id;
                return tl::unexpected(Refusal{409, "Blocking dialog still open: " + rule});
            }
            // A look that could not be made is no proof that the dialog has gone.
            if (scan.is_unknown()) {
                return tl::unexpected(Refusal{409, "Blocking dialog check did not complete; try Resume again shortly"});
            }
        }
    }
    worker->request_resume(request.action);
    return {};
}

}  // namespace lumenook_desktop::server::state

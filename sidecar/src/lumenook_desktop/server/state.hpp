#pragma once
// The sidecar's process state: who drives Drake now (a fill run's identity and the Drake-operation
// hold), the run's progress and diagnosis fields, the terminal snapshot of the last run, and the
// status view. Everything here sits behind one mutex, reads included; the mutex is never held across a
// wait, an adapter call or a back-end call.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/runtime/heartbeat.hpp"
#include "lumenook_desktop/runtime/request_pool.hpp"
#include "lumenook_desktop/runtime/supervised_tasks.hpp"
#include "lumenook_desktop/server/contracts.hpp"
#include "lumenook_desktop/server/models.hpp"

namespace lumenook_desktop::server::state {

inline constexpr double DRAKE_OPERATION_STALE_SECONDS = 600.0;
inline constexpr double RUN_STARTING_STALE_SECONDS = 60.0;
inline constexpr std::size_t _MAX_WIRE_PROGRESS_EVENTS = 250;
inline constexpr double _STATUS_SLOW_WARN_SECONDS = 0.25;
// How long a cancelled run may take to end on its own: the run looks at its cancel between fields, and
// its clean-up of Drake fits within it. Past it the run's thread is taken to be stuck in a call into
// Drake that will not come back, and the run ends without it (see RunWorker::abandon).
inline constexpr double RUN_CANCEL_BOUND_SECONDS = 20.0;
// The same once the process has been asked to stop: the host waits a few seconds for it to go.
inline constexpr double RUN_STOP_BOUND_SECONDS = 3.0;

// A fill run's state. /status and the run's result answer it by its wire word, listed once here.
enum class RunState { Starting, Running, Paused, Completed, CompletedWithErrors, Failed, Cancelled };
inline constexpr std::pair<RunState, std::string_view> kRunStateWords[] = {
    {RunState::Starting, "starting"},   {RunState::Running, "running"},
    {RunState::Paused, "paused"},       {RunState::Completed, "completed"},
    {RunState::CompletedWithErrors, "completed_with_errors"},
    {RunState::Failed, "failed"},       {RunState::Cancelled, "cancelled"},
};
std::string_view wire_name(RunState state);
// The state a wire word names, or none.
std::optional<RunState> run_state_from_wire(std::string_view word);
// Completed, completed with errors, failed or cancelled: the run is over.
bool is_terminal(RunState state);

// The /status state shown while a single operation holds Drake under `hold_name`.
std::string operation_state(std::string_view hold_name);

// What the process state reads of and asks of a run worker. The run worker implements it; its
// accessors may be called from any thread.
class RunWorker {
public:
    virtual ~RunWorker() = default;
    virtual RunState state() const = 0;
    virtual void force_failed() = 0;
    virtual std::optional<std::string> current_form() const = 0;
    virtual std::optional<std::string> current_form_label() const = 0;
    virtual bool cancel_requested() const = 0;
    virtual std::optional<models::BlockingDialogPayload> blocking_dialog() const = 0;
    virtual std::optional<long long> total_forms() const = 0;
    virtual bool supports_skip() const = 0;
    virtual std::optional<std::string> current_timestep_id() const = 0;
    virtual std::optional<models::DetailProgress> detail_progress() const = 0;
    // Latches a pause its dialog watcher has seen; the dialog when it latched one now.
    virtual std::optional<models::BlockingDialogPayload> watcher_pause_dialog() = 0;
    // Drake's window geometry through the cached native handle only.
    virtual std::optional<models::DrakeWindowState> window_state() = 0;
    virtual void request_cancel() = 0;
    // Waiting on a decision about a return that belongs to another client.
    virtual bool identity_pause_pending() const = 0;
    // The worker's adapter, when it has one.
    virtual adapters::DrakeDesktopAdapter* adapter() = 0;
    virtual void request_resume(const std::string& action) = 0;
    // The run itself, to its end.
    virtual void run(std::stop_token stop) = 0;
    // Called when `run` has not returned within the cancel bound: its thread is stuck in a call into
    // Drake. The run ends cancelled without it, posting its terminal result unless it has posted one;
    // the stuck thread, should its call ever return, posts nothing more. Never waits for that thread.
    virtual void abandon() = 0;
};

// Every event the run worker emits reaches the state through its progress callback.
using WorkerEvent = std::variant<contracts::ProgressEvent, contracts::PauseEvent, contracts::RunResult,
                                 contracts::FailureEvent>;
using ProgressCallback = std::function<void(const WorkerEvent&)>;

// A started run: the worker and how to close its back-end client at teardown.
struct RunHandle {
    std::shared_ptr<RunWorker> worker;
    std::function<void()> close_client;
};
// Creates the run's back-end client and worker from the context; a failure is a sentence.
using RunStarter = std::function<tl::expected<RunHandle, std::string>(const models::RunContext&, ProgressCallback,
                                                                       const adapters::AdapterRegistry&)>;

struct Refusal {
    int status = 409;
    std::string detail;
};

class ProcessState {
public:
    ProcessState(std::shared_ptr<lumenook::common::Clock> clock, runtime::Post loop_post, runtime::SupervisedTasks& tasks);
    ~ProcessState();

    // A claim on Drake for one single operation. The hold is released when the last copy is dropped,
    // and only when it is still this claim's: a stranded operation's late release never frees a newer
    // holder. Copies keep it taken (an operation whose budget ran out keeps one on its worker thread).
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        std::uint64_t generation() const { return generation_; }

    private:
        friend class ProcessState;
        Hold(ProcessState& state, std::uint64_t generation) : state_(state), generation_(generation) {}
        ProcessState& state_;
        std::uint64_t generation_;
    };
    using HoldPtr = std::shared_ptr<Hold>;

    // `drake_operation`: claims `hold_name` or refuses with 409 and the busy sentence. The caller runs a
    // heartbeat for the operation's length (see ScopedOperation).
    tl::expected<HoldPtr, Refusal> claim_operation(const std::string& hold_name);

    // `set_operation_detail`: the single operation's current step; callable from any thread.
    void set_operation_detail(std::optional<std::string> detail);
    bool operation_cancel_requested() const;

    // Run start: claims "fill", resets the run fields, creates the worker; then starts the supervised
    // run task "run:<id>". A failure after the claim rolls the claim and the run id back.
    tl::expected<void, Refusal> start_run(const models::RunContext& context, const RunStarter& starter,
                                          const adapters::AdapterRegistry& registry);

    // The body of /status.
    models::StatusResponse status_view();

    // /cancel after the body was read: 200 or 404.
    tl::expected<void, Refusal> cancel(const std::string& run_id);
    // /resume's checks and the resume itself.
    tl::expected<void, Refusal> resume(const models::ResumeRequest& request);

    // `_terminal_failure_fields` applied to a reply.
    void fill_terminal_failure_fields(models::StatusResponse& reply, RunState state,
                                      const std::optional<std::string>& current_form_label) const;

    lumenook::common::Clock& clock() { return *clock_; }
    const runtime::Post& loop_post() const { return loop_post_; }

private:
    struct HoldRecord {
        std::string name;
        std::optional<lumenook::common::SteadyTime> started_at;
        std::uint64_t generation = 0;
        // A single operation's claim: alive while any share of it is (the route, or a worker thread
        // whose runner timed out). Such a hold is never taken over, however old: the thread may still
        // be driving Drake. Empty for a run's claim, which the run's own state governs.
        std::weak_ptr<const Hold> holder{};
    };

    tl::expected<void, Refusal> claim_locked(const std::string& hold_name);
    void release(std::uint64_t generation);
    void release_locked(std::uint64_t generation);
    void progress_callback(std::uint64_t run_serial, const WorkerEvent& event);
    struct RunEnding;
    class EventSink;
    void run_task(const std::string& task_name, std::shared_ptr<RunWorker> worker, std::function<void()> close_client,
                  std::uint64_t run_serial, std::uint64_t fill_generation, std::shared_ptr<RunEnding> ending,
                  std::stop_token stop);
    // Runs the worker on a thread of its own and waits for it to end, or, once the run is cancelled,
    // at most the cancel bound before abandoning it.
    void run_within_bound(const std::string& task_name, const std::shared_ptr<RunWorker>& worker,
                          const std::shared_ptr<RunEnding>& ending, std::stop_token stop);
    void fill_terminal_failure_fields_locked(models::StatusResponse& reply, RunState state,
                                             const std::optional<std::string>& current_form_label) const;
    std::vector<models::Json> wire_progress_locked() const;

    std::shared_ptr<lumenook::common::Clock> clock_;
    runtime::Post loop_post_;
    runtime::SupervisedTasks& tasks_;

    // Where the workers' events go: a run thread abandoned behind a hung Drake may still hold it after
    // this object has gone, and the sink then drops what it sends.
    std::shared_ptr<EventSink> sink_;

    mutable std::mutex _run_lock;
    std::shared_ptr<RunWorker> _active_worker;
    std::shared_ptr<RunEnding> _run_ending;  // the active run's: when it was cancelled, whether it ended
    std::optional<std::string> _active_run_id;
    std::uint64_t run_serial_ = 0;  // which run the active worker is, for late events of a discarded one
    std::vector<contracts::ProgressEvent> _progress_events;
    std::vector<std::string> _run_errors;
    std::optional<std::string> _failure_kind;
    std::optional<std::string> _failure_reason;
    std::optional<std::string> _failed_form;
    std::optional<bool> _safe_to_advance;
    std::optional<models::StatusResponse> _terminal_status;
    std::optional<models::DrakeWindowState> _last_drake_window;
    std::optional<HoldRecord> hold_;  // `_active_operation` and `_active_operation_started_at`
    std::uint64_t next_generation_ = 1;
    bool _operation_cancel = false;
    std::optional<std::string> _operation_detail;
    std::optional<RunState> _last_status_state;
};

// The scoped hold of a single operation: the claim, and a heartbeat for as long as the claim is held.
// The heartbeat belongs to the hold, not to the route: a worker thread whose runner timed out keeps a
// share, and the heartbeat runs on while that thread may still be driving Drake. Dropping the last
// share stops the heartbeat, then gives the claim back.
class ScopedOperation {
public:
    static tl::expected<ScopedOperation, Refusal> enter(ProcessState& state, const std::string& hold_name);
    // A share of the hold (heartbeat included) for a worker thread that may outlive the reply.
    ProcessState::HoldPtr share() const { return hold_; }

private:
    explicit ScopedOperation(ProcessState::HoldPtr hold) : hold_(std::move(hold)) {}
    ProcessState::HoldPtr hold_;
};

}  // namespace lumenook_desktop::server::state

#pragma once
// The abandonable timed call. A UI Automation call into Drake can block for as long as a modal holds
// Drake's UI thread, and such a call cannot be interrupted. So the call runs on a thread of its own
// and the caller waits for it at most a budget on the injected Clock; when the budget runs out the
// caller goes on and the call is abandoned, never joined and never killed:
//   - its thread is one of the calls' threads (below): detached, so it never delays the process's
//     exit, and kept by the call until the call returns, however late;
//   - it holds by shared ownership everything it touches (the action with what it captured, the
//     result slot, the clock), so it may outlive its caller safely;
//   - its action receives an abort token, which the caller's give-up sets, so an action that would
//     act on Drake late (a press) can check it right before acting;
//   - it carries a claim on the clock (ClockClaim) from before its thread starts until it has
//     published its ending, so a test's clock that moves on by itself holds still while it works.
//
//   auto outcome = timed_call::run<bool>(clock, seconds(3.0), [](std::stop_token abort) { ... });
//   if (outcome.ending == timed_call::Ending::timed_out) ...
//
// `Guard` keeps one call of a kind outstanding: while an abandoned call still runs, every later start
// through the same guard is refused, so hung walks never pile up. Calls that answer one question (is a
// dialog open, where is Drake) may instead join the running call and wait for its answer with a budget
// of their own; the last call stays readable once done, so an answer that came after its caller had
// gone is not lost (`last`, `take_unanswered`).
//
// The calls' threads are kept between calls, since a run makes thousands of calls and a new thread for
// each waits for the scheduler on a loaded machine. A call never waits for a thread: it takes one that
// waits idle, else a new one starts, so no call spends its budget queued behind another. A thread whose
// call was abandoned stays with that call; the next call takes another, so the threads never run out.
// Once its call has returned a thread waits for the next one, unless IDLE_THREADS already wait, and
// then it ends.
//
// Users: the dialog scanner's scan and read guards, the dismissal press timer, the field writer, the
// connection's attach.
// Threading: everything here may be used from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <common/clock.hpp>

namespace lumenook_desktop::automation::drake::timed_call {

enum class Ending { finished, failed, timed_out };

template <class T>
struct Outcome {
    Ending ending = Ending::timed_out;
    std::optional<T> value{};  // when finished
    std::string failure{};     // when failed: what the action threw
};

// Seconds as the Clock's duration.
lumenook::common::Duration seconds(double s);

// At most this many of the calls' threads wait idle for a call.
inline constexpr int IDLE_THREADS = 4;
struct ThreadCounts {
    int threads = 0;            // alive: running a call or waiting idle
    int idle = 0;               // waiting for a call
    std::uint64_t started = 0;  // started since the process began
};
ThreadCounts thread_counts();
// Waits, at most `limit` of real time, until `settled` holds of the counts (re-checked whenever they
// change); whether it held. For tests and benches.
bool await_thread_counts(const std::function<bool(const ThreadCounts&)>& settled, std::chrono::milliseconds limit);

// The state of one call that the caller, its guard and its thread share.
class Call {
public:
    explicit Call(std::shared_ptr<lumenook::common::Clock> clock);
    virtual ~Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool done() const;
    // Seconds the action has run so far, or ran in all once done.
    double elapsed_seconds() const;
    // Asks the action to act no more; it sees the request through its token.
    void abort() { abort_.request_stop(); }
    std::stop_token abort_token() const { return abort_.get_token(); }
    // Waits until the action is done or `budget` (from the call's start) has passed; whether it is done.
    bool wait(lumenook::common::Duration budget) const;
    // When the call ended, on its clock; nothing while it runs.
    std::optional<lumenook::common::SteadyTime> ended_at() const;
    // Whether some wait has taken the call's answer.
    bool answered() const { return answered_.load(); }

protected:
    // Marks the answer taken; true for the first taker only.
    bool take_answer() { return !answered_.exchange(true); }
    void mark_answered() { answered_ = true; }

private:
    template <class T>
    friend class Pending;
    // Runs `body` on one of the calls' threads; afterwards `when_done(elapsed seconds)`, then marks the
    // call done. The thread keeps `self` alive. False when no thread could be started.
    static bool launch(const std::shared_ptr<Call>& self, std::function<void()> body,
                       std::function<void(double)> when_done);

    std::shared_ptr<lumenook::common::Clock> clock_;
    lumenook::common::SteadyTime started_;
    std::stop_source abort_;
    mutable std::mutex mu_;
    mutable std::condition_variable_any cv_;
    bool done_ = false;
    std::optional<double> elapsed_{};
    std::atomic<bool> answered_{false};
};

template <class T>
class Pending {
public:
    using Action = std::function<T(std::stop_token abort)>;

    // Starts `action` at once. `when_done` runs on the call's thread with the elapsed seconds when the
    // action has ended, by whatever way, before the call counts as done.
    static Pending start(std::shared_ptr<lumenook::common::Clock> clock, Action action,
                         std::function<void(double)> when_done = {}) {
        auto state = std::make_shared<State>(std::move(clock));
        Pending pending{state};
        auto body = [state, action = std::move(action)] {
            try {
                state->value = action(state->abort_token());
            } catch (const std::exception& e) {
                state->failure = e.what();
            } catch (...) {
                state->failure = "unknown failure";
            }
        };
        if (!Call::launch(state, std::move(body), std::move(when_done))) state->failure = "no thread could be started";
        return pending;
    }

    // Waits at most `budget` from the start; a timed-out call keeps running on its own. Several may
    // wait on one call: each gets a copy of its value.
    Outcome<T> wait(lumenook::common::Duration budget) const {
        if (!state_->wait(budget)) return {Ending::timed_out, std::nullopt, {}};
        state_->mark_answered();
        if (state_->failure) return {Ending::failed, std::nullopt, *state_->failure};
        return {Ending::finished, state_->value, {}};
    }
    // The value of a call that has ended with one that no wait has taken yet, taken now (once).
    std::optional<T> take_unanswered() const {
        if (!state_->done() || state_->failure || !state_->value || !state_->take_answer()) return std::nullopt;
        return state_->value;
    }

    std::shared_ptr<Call> call() const { return state_; }

private:
    friend class Guard;
    struct State : Call {
        using Call::Call;
        // Written by the call's thread before it marks the call done; read only after.
        std::optional<T> value{};
        std::optional<std::string> failure{};
    };
    explicit Pending(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Starts, waits at most `budget`, and on a time-out aborts the call and leaves it behind.
template <class T>
Outcome<T> run(std::shared_ptr<lumenook::common::Clock> clock, lumenook::common::Duration budget,
               typename Pending<T>::Action action, std::function<void(double)> when_done = {}) {
    auto pending = Pending<T>::start(std::move(clock), std::move(action), std::move(when_done));
    auto outcome = pending.wait(budget);
    if (outcome.ending == Ending::timed_out) pending.call()->abort();
    return outcome;
}

// One outstanding call at a time.
class Guard {
public:
    // Starts the call unless the last one started through this guard is still running; nothing when
    // refused.
    template <class T>
    std::optional<Pending<T>> try_start(std::shared_ptr<lumenook::common::Clock> clock,
                                        typename Pending<T>::Action action,
                                        std::function<void(double)> when_done = {}) {
        std::lock_guard lock(mu_);
        if (last_ && !last_->done()) return std::nullopt;
        auto pending = Pending<T>::start(std::move(clock), std::move(action), std::move(when_done));
        last_ = pending.call();
        return pending;
    }
    // Starts the call unless the last one started through this guard still runs, in which case that
    // one is handed back to wait on: for calls that answer the same question. Nothing only when the
    // running call answers another type.
    template <class T>
    std::optional<Pending<T>> start_or_join(std::shared_ptr<lumenook::common::Clock> clock,
                                            typename Pending<T>::Action action,
                                            std::function<void(double)> when_done = {}) {
        std::lock_guard lock(mu_);
        if (last_ && !last_->done()) return typed_locked<T>();
        auto pending = Pending<T>::start(std::move(clock), std::move(action), std::move(when_done));
        last_ = pending.call();
        return pending;
    }
    // The last call started through this guard, running or ended; nothing before the first or when it
    // answers another type.
    template <class T>
    std::optional<Pending<T>> last() const {
        std::lock_guard lock(mu_);
        return typed_locked<T>();
    }
    // Whether an earlier call is still running.
    bool busy() const;
    // The call that keeps the guard busy, or null.
    std::shared_ptr<const Call> running() const;

private:
    template <class T>
    std::optional<Pending<T>> typed_locked() const {
        auto state = std::dynamic_pointer_cast<typename Pending<T>::State>(last_);
        if (!state) return std::nullopt;
        return Pending<T>(std::move(state));
    }

    mutable std::mutex mu_;
    std::shared_ptr<Call> last_;
};

}  // namespace lumenook_desktop::automation::drake::timed_call

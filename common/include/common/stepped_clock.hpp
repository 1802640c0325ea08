#pragma once
// A virtual clock for tests whose code under test waits on the clock from several threads at once
// (a caller waiting with a budget for a worker that runs a blocking call). Time never moves by
// itself while anything may still happen at the present instant; once nothing can, it steps straight
// to the earliest deadline anybody waits for. So a test runs in the time its threads need to work,
// and every budget runs out, or does not, exactly as the code's own timing says, whatever the
// machine's speed or load.
//
// Who can act. A thread counts as working while it holds a bound ClockClaim and is not parked in one
// of the clock's waits. The test's own thread binds one for as long as it drives the code; a thread
// started for work that spends none of the clock's time (the abandonable timed call's worker) is
// given one by its starter. An unbound claim (taken, not yet bound by its new thread) counts as
// working too.
//
// The advance rule. Time steps to the earliest deadline among the parked waits only when
//   - no claim is unbound and every thread holding a bound claim is parked, and
//   - every parked condition wait has re-checked its predicate since the last thing that could have
//     changed it (a thread parking afresh, a claim released, time itself moving): such a change is
//     made by a working thread under the predicate's mutex before that thread parks or lets its claim
//     go, so a waiter that checked after it has seen it.
// Condition waiters are woken to re-check whenever that happens; a sleep depends on time alone.
//
// What it cannot see, and how that shows. A thread that waits on the clock without a claim (a thread
// started somewhere with no hook) is noted (`unclaimed_waiters`): a test should expect none. A
// claimed thread blocked outside the clock (on a mutex held by a sleeper, on a simulated hung
// program) holds time still; when nothing has happened for `stall_limit` of real time the clock
// prints who holds it and aborts the process, so a stuck test fails with that message, never hangs.
//
// Threading: every member may be called from any thread.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "common/clock.hpp"

namespace lumenook::common {

class SteppedClock final : public Clock {
public:
    explicit SteppedClock(std::chrono::milliseconds stall_limit = std::chrono::seconds(30));
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    SteadyTime now() const override;
    SystemTime system_now() const override;
    bool sleep_for(Duration d, std::stop_token stop = {}) override;
    ClockClaim claim_work() override;

    // A claim bound to the calling thread at once: for the test's own thread.
    ClockClaim claim_this_thread();

    // Threads that have waited on the clock without holding a claim.
    int unclaimed_waiters() const;
    // How many times time has stepped forward.
    std::uint64_t steps() const;
    // Threads parked in its waits right now.
    int parked() const;

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                    std::stop_token stop) override;
    void resume_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                      std::stop_token stop) override;
    void bind_claim(std::uint64_t id) override;
    void release_claim(std::uint64_t id) override;

private:
    struct Park {
        Duration deadline;                           // offset from the start; Duration::max() for none
        std::condition_variable_any* cv = nullptr;   // null for a sleep, which depends on time alone
        std::uint64_t checked_at = 0;                // the epoch at which the waiter last found its predicate false
    };

    void park_on(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                 std::stop_token stop, bool fresh);
    // Something that may change what parked waiters wait for has happened.
    void changed_locked();
    void try_advance_locked();
    bool working_locked() const;
    void check_stall_locked();
    std::string holders_locked() const;
    Duration deadline_after_locked(Duration d) const;

    const std::chrono::milliseconds stall_limit_;
    const SteadyTime steady_start_;
    const SystemTime system_start_;

    mutable std::mutex mu_;
    std::condition_variable_any changed_;  // sleepers wait on it
    Duration offset_{0};
    std::uint64_t epoch_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t next_claim_ = 1;
    std::map<std::uint64_t, std::thread::id> claims_;  // open claims; a default id while unbound
    std::map<std::thread::id, int> bound_;             // bound claims per thread
    std::map<std::thread::id, Park> parked_;
    std::set<std::thread::id> unclaimed_;
    std::chrono::steady_clock::time_point last_event_;  // real time of the last park, release or step
};

}  // namespace lumenook::common

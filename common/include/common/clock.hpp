#pragma once
// Every wait, poll and budget in the system reads time from an injected Clock, so that tests can run
// a 25-second wait in milliseconds (ManualClock) or a whole program faster than real time (ScaledClock).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace lumenook::common {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

class Clock;

// Work that a thread of its own does without spending any of a clock's time (a blocking call run on
// a worker while its caller waits with a budget). A clock that moves on by itself once every thread
// is parked on it (SteppedClock) holds time still while such work runs; every other clock hands out
// an empty claim and does nothing with it.
//
// The thread that starts the work takes the claim before it starts the thread (so time cannot move
// before the new thread runs), moves it into the thread, which binds it first thing; it is released
// once the work has published its result (or when it is destroyed). The clock must outlive the claim.
class ClockClaim {
public:
    ClockClaim() = default;
    ClockClaim(ClockClaim&& other) noexcept;
    ClockClaim& operator=(ClockClaim&& other) noexcept;
    ClockClaim(const ClockClaim&) = delete;
    ClockClaim& operator=(const ClockClaim&) = delete;
    ~ClockClaim() { release(); }

    // The calling thread carries the claim from now on: it counts as working except while it waits
    // on the clock.
    void bind();
    void release();

private:
    friend class Clock;
    ClockClaim(Clock* clock, std::uint64_t id) : clock_(clock), id_(id) {}
    Clock* clock_ = nullptr;
    std::uint64_t id_ = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time for deadlines and elapsed-time measurements.
    virtual SteadyTime now() const = 0;
    // Wall-clock time for timestamps that leave the process (logs, reports, tokens' exp).
    virtual SystemTime system_now() const = 0;

    // Sleeps for `d` of this clock's time. Returns false when `stop` was requested before the time
    // was up (the sleep ends early in that case).
    virtual bool sleep_for(Duration d, std::stop_token stop = {}) = 0;

    // Waits on `cv` until `pred` holds, `deadline` (this clock's time) passes or `stop` is requested.
    // `lock` must hold the mutex guarding the predicate's state. Returns the final value of `pred`.
    template <class Pred>
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, SteadyTime deadline,
                    Pred pred, std::stop_token stop = {}) {
        bool first = true;
        while (!pred()) {
            if (stop.stop_requested()) return pred();
            const auto current = now();
            if (current >= deadline) return pred();
            if (first) {
                wait_slice(lock, cv, deadline - current, stop);
                first = false;
            } else {
                resume_slice(lock, cv, deadline - current, stop);
            }
        }
        return true;
    }

    template <class Pred>
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration d, Pred pred,
                  std::stop_token stop = {}) {
        return wait_until(lock, cv, now() + d, std::move(pred), stop);
    }

    double seconds_since(SteadyTime start) const {
        return std::chrono::duration<double>(now() - start).count();
    }

    // How much of the machine's time `d` of this clock's time takes: for budgets that something
    // outside counts in real time (an HTTP client's time-out). A ManualClock has no such rate and
    // answers `d`.
    virtual Duration real_duration(Duration d) const { return d; }

    // A claim for work about to start on a thread of its own (see ClockClaim); empty unless the clock
    // moves by itself.
    virtual ClockClaim claim_work() { return {}; }

protected:
    friend class ClockClaim;
    // One bounded wait on `cv` of at most `remaining` of this clock's time; may return early.
    virtual void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                            Duration remaining, std::stop_token stop) = 0;
    // A further slice of the same wait: the waiter has only re-checked its predicate since the last.
    virtual void resume_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                              Duration remaining, std::stop_token stop) {
        wait_slice(lock, cv, remaining, stop);
    }

    // For a clock that wraps another (adds something to its sleeps) and hands its waits on unchanged.
    static void wait_slice_of(Clock& inner, std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                              Duration remaining, std::stop_token stop) {
        inner.wait_slice(lock, cv, remaining, std::move(stop));
    }
    static void resume_slice_of(Clock& inner, std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                                Duration remaining, std::stop_token stop) {
        inner.resume_slice(lock, cv, remaining, std::move(stop));
    }

    ClockClaim make_claim(std::uint64_t id) { return ClockClaim(this, id); }
    virtual void bind_claim(std::uint64_t /*id*/) {}
    virtual void release_claim(std::uint64_t /*id*/) {}
};

inline ClockClaim::ClockClaim(ClockClaim&& other) noexcept : clock_(other.clock_), id_(other.id_) {
    other.clock_ = nullptr;
}

inline ClockClaim& ClockClaim::operator=(ClockClaim&& other) noexcept {
    if (this != &other) {
        release();
        clock_ = other.clock_;
        id_ = other.id_;
        other.clock_ = nullptr;
    }
    return *this;
}

inline void ClockClaim::bind() {
    if (clock_) clock_->bind_claim(id_);
}

inline void ClockClaim::release() {
    if (clock_) std::exchange(clock_, nullptr)->release_claim(id_);
}

// The machine's clocks.
class RealClock final : public Clock {
public:
    SteadyTime now() const override;
    SystemTime system_now() const override;
    bool sleep_for(Duration d, std::stop_token stop = {}) override;

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                    std::stop_token stop) override;
};

// Real threads, but time runs `factor` times faster than the machine's: a 10 s sleep takes 10/factor s.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor);
    SteadyTime now() const override;
    SystemTime system_now() const override;
    bool sleep_for(Duration d, std::stop_token stop = {}) override;
    double factor() const { return factor_; }
    Duration real_duration(Duration d) const override { return to_real(d); }

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                    std::stop_token stop) override;

private:
    Duration to_real(Duration d) const;
    double factor_;
    std::chrono::steady_clock::time_point real_origin_;
    std::chrono::system_clock::time_point system_origin_;
};

// Time moves only when a test calls advance() (or set_auto_advance is on, in which case every sleep
// advances the clock by its own length and returns at once). Sleepers and waiters wake as soon as
// time reaches their deadline.
class ManualClock final : public Clock {
public:
    ManualClock();
    explicit ManualClock(SystemTime system_start);
    SteadyTime now() const override;
    SystemTime system_now() const override;
    bool sleep_for(Duration d, std::stop_token stop = {}) override;

    void advance(Duration d);
    // When on, a sleep advances the clock by its length instead of blocking (single-threaded tests).
    void set_auto_advance(bool on);
    // How many threads are in sleep_for or a wait right now; lets a test advance only once the code
    // under test is parked.
    int sleepers() const;
    // Blocks (real time, bounded by `real_timeout`) until at least `n` threads are sleeping or waiting.
    bool wait_for_sleepers(int n, std::chrono::milliseconds real_timeout = std::chrono::milliseconds(5000)) const;

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                    std::stop_token stop) override;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable_any changed_;
    Duration offset_{0};
    SteadyTime steady_start_;
    SystemTime system_start_;
    bool auto_advance_ = false;
    int sleepers_ = 0;
};

// The clock a program uses unless a test injects another.
std::shared_ptr<Clock> real_clock();

}  // namespace lumenook::common

#pragma once
// The pieces the Document Drop runtime builds its long-lived tasks from: a value behind a lock that a
// holder's failure poisons, a signal raised in one of two ways (wake one, wake all), and the handle of
// a task on a thread of its own that can be waited for with a time limit.
//
// Threading: everything here may be used from any thread. Waits read time from the Clock they are
// given, so a ManualClock runs them in a test's time.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <tl/expected.hpp>

#include <common/clock.hpp>

namespace lumenook_desktop_lib::document_drop::runtime {

using lumenook::common::Clock;
using lumenook::common::Duration;
using lumenook::common::SteadyTime;

struct LockPoisoned {};

// A value behind its own mutex. A holder that leaves by an exception while holding the lock poisons
// it: every later lock() answers LockPoisoned, so that a half-written value is never read.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        Guard(Guarded* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    tl::expected<Guard, LockPoisoned> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_) return tl::unexpected(LockPoisoned{});
        return Guard(this, std::move(lock));
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    T value_{};
};

// A signal between tasks, raised one of two ways, as each use says:
// - notify_one ("wake one"): wakes one waiter; with nobody waiting, one wake is kept and the next wait
//   returns at once (several wakes while nobody waits keep a single one). Stop and wake signals use it,
//   so a stop raised while its task is busy stays raised until the task next waits.
// - notify_all ("wake all"): wakes every task waiting at that moment; nothing is kept. A task that waits
//   on several sources at once compares generation() before and after instead.
class Signal {
public:
    void notify_one();
    void notify_all();

    // Waits until woken or until `deadline` (`clock`'s time); true when woken (a kept wake is taken).
    bool wait_until(Clock& clock, SteadyTime deadline);
    bool wait_for(Clock& clock, Duration timeout) { return wait_until(clock, clock.now() + timeout); }
    // Takes a kept wake without waiting.
    bool try_take();
    // Whether a wake is kept, without taking it.
    bool raised() const;
    // How many times notify_all has been called.
    std::uint64_t generation() const;

    // Called (on the notifier's thread, no lock of the signal held) after every notify: lets a task that
    // waits on several sources wake up. The listener must not block.
    std::size_t add_listener(std::function<void()> listener);
    void remove_listener(std::size_t id);

private:
    void tell_listeners();

    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    bool kept_ = false;
    int waiting_ = 0;
    int to_wake_ = 0;  // notify_one wakes given to waiters and not yet taken
    std::uint64_t all_generation_ = 0;
    std::mutex listeners_mu_;
    std::map<std::size_t, std::function<void()>> listeners_;
    std::size_t next_listener_ = 0;
};

// Turns taken one at a time, in the order they were asked for. The holder of a turn can tell whether
// somebody asked for one after it (a newer request it should leave the field to).
class TurnQueue {
public:
    class Turn {
    public:
        Turn(Turn&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), ticket_(other.ticket_) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn();
        // Someone asked for a turn after this one.
        bool superseded() const;
        std::uint64_t generation() const { return ticket_; }

    private:
        friend class TurnQueue;
        Turn(TurnQueue* owner, std::uint64_t ticket) : owner_(owner), ticket_(ticket) {}
        TurnQueue* owner_;
        std::uint64_t ticket_;
    };

    // Waits until every earlier turn has ended.
    Turn take();

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t next_ticket_ = 0;  // guarded by mu_
    std::uint64_t serving_ = 0;      // guarded by mu_
};

struct TaskWaitError {
    enum class Kind { TimedOut, Failed };
    Kind kind = Kind::TimedOut;
    std::string message;  // the task's failure text (Failed)
};

class TaskHandle;
tl::expected<void, TaskWaitError> wait_for_task_with_timeout(TaskHandle task, Clock& clock, Duration timeout);

// The handle of a task running on a thread of its own. Dropping the handle without waiting lets the
// task run on to its end (the thread is detached).
class TaskHandle {
public:
    // Starts `body` at once. An exception that leaves it ends the task; its text is the outcome.
    static TaskHandle spawn(std::function<void()> body);

    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&&) noexcept;
    ~TaskHandle();

    bool finished() const;

private:
    struct Shared {
        std::mutex mu;
        std::condition_variable_any cv;
        bool done = false;
        std::optional<std::string> failure;
    };
    TaskHandle() = default;
    void release();
    friend tl::expected<void, TaskWaitError> wait_for_task_with_timeout(TaskHandle task, Clock& clock, Duration timeout);
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Waits, at most `timeout` of `clock`'s time, for the task to end. When the time runs out the handle is
// released and the task runs on until it ends by itself.
tl::expected<void, TaskWaitError> wait_for_task_with_timeout(TaskHandle task, Clock& clock, Duration timeout);

}  // namespace lumenook_desktop_lib::document_drop::runtime

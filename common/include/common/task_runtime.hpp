#pragma once
// The task runtime: a worker pool for asynchronous command bodies and short tasks, a separate pool for
// blocking file work, detached `spawn`, long-lived tasks on threads of their own, a runtime-wide stop
// token and timers on the injected Clock.
//
// Lifetime: the runtime's destructor requests the stop, joins every long-lived task, then drains and
// joins the pools. Whatever its owner keeps alive until then (the desktop, the application handle) a
// task may use by reference.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/clock.hpp"

namespace lumenook::common {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads);
    // Runs what is already queued, then joins the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task);
    // Runs what is queued, tasks queued meanwhile included, then joins the threads; a task posted
    // after that never runs. The destructor does this too.
    void shutdown();

    template <class F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    std::size_t size() const { return threads_.size(); }

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// A one-shot timer on a Clock. Destroying or cancelling it before it fires means it never fires.
class Timer {
public:
    Timer() = default;
    Timer(Clock& clock, Duration delay, std::function<void()> callback);
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&&) noexcept = default;
    ~Timer() = default;  // the jthread requests stop and joins

    void cancel();
    bool active() const { return thread_.joinable(); }

private:
    std::jthread thread_;
};

struct TaskRuntimeOptions {
    std::size_t workers = 0;          // 0: the machine's hardware threads (at least 2)
    std::size_t blocking_threads = 8; // file work, log reads, staging
};

class TaskRuntime {
public:
    explicit TaskRuntime(std::shared_ptr<Clock> clock, TaskRuntimeOptions options = {});
    ~TaskRuntime();

    Clock& clock() const { return *clock_; }
    std::shared_ptr<Clock> clock_ptr() const { return clock_; }

    template <class F>
    auto run(F&& f) {
        return workers_->submit(std::forward<F>(f));
    }
    template <class F>
    auto run_blocking(F&& f) {
        return blocking_->submit(std::forward<F>(f));
    }
    // Fire and forget on the worker pool.
    void spawn(std::function<void()> task) { workers_->post(std::move(task)); }
    // A task that lives long (a watcher, a keeper) on a thread of its own rather than a pool worker it
    // would hold for its whole life. It gets the runtime's stop token, should sleep on the Clock with
    // it, and is joined when the runtime goes. Threads of finished tasks are joined as new ones start.
    // Throws std::system_error when no thread can be started.
    void spawn_long_lived(std::function<void(std::stop_token)> task);
    // How many long-lived tasks have not finished yet.
    std::size_t long_lived_running() const;

    Timer schedule_after(Duration delay, std::function<void()> callback) {
        return Timer(*clock_, delay, std::move(callback));
    }

    // Requested once when the program shuts down; long-lived tasks watch it.
    std::stop_token stop_token() const { return stop_.get_token(); }
    void request_stop() { stop_.request_stop(); }

private:
    struct LongLived {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_long_lived();

    std::shared_ptr<Clock> clock_;
    std::stop_source stop_;
    mutable std::mutex long_lived_mu_;
    std::vector<LongLived> long_lived_;
    std::unique_ptr<ThreadPool> workers_;
    std::unique_ptr<ThreadPool> blocking_;
};

}  // namespace lumenook::common

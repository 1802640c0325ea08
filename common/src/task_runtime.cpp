#include "common/task_runtime.hpp"

#include <algorithm>
#include <iterator>

namespace lumenook::common {

ThreadPool::ThreadPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(mu_);
        closing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

Timer::Timer(Clock& clock, Duration delay, std::function<void()> callback)
    : thread_([&clock, delay, cb = std::move(callback)](std::stop_token stop) {
          if (clock.sleep_for(delay, stop) && !stop.stop_requested()) cb();
      }) {}

void Timer::cancel() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

TaskRuntime::TaskRuntime(std::shared_ptr<Clock> clock, TaskRuntimeOptions options) : clock_(std::move(clock)) {
    std::size_t workers = options.workers;
    if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
    workers_ = std::make_unique<ThreadPool>(workers);
    blocking_ = std::make_unique<ThreadPool>(std::max<std::size_t>(options.blocking_threads, 1));
}

TaskRuntime::~TaskRuntime() {
    stop_.request_stop();
    join_long_lived();
    // The pools stay reachable while they drain: a task finishing at shutdown may still spawn one.
    workers_->shutdown();
    blocking_->shutdown();
    // Long-lived tasks those last ones started see the stop at once.
    join_long_lived();
}

void TaskRuntime::spawn_long_lived(std::function<void(std::stop_token)> task) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<LongLived> finished;
    {
        std::lock_guard lock(long_lived_mu_);
        const auto split =
            std::partition(long_lived_.begin(), long_lived_.end(), [](const LongLived& t) { return !t.done->load(); });
        std::move(split, long_lived_.end(), std::back_inserter(finished));
        long_lived_.erase(split, long_lived_.end());
        long_lived_.reserve(long_lived_.size() + 1);
        long_lived_.push_back(LongLived{std::thread([task = std::move(task), stop = stop_.get_token(), done] {
                                            task(stop);
                                            done->store(true);
                                        }),
                                        done});
    }
    // Their tasks have returned: these joins only collect the threads.
    for (auto& t : finished) t.thread.join();
}

std::size_t TaskRuntime::long_lived_running() const {
    std::lock_guard lock(long_lived_mu_);
    return static_cast<std::size_t>(
        std::count_if(long_lived_.begin(), long_lived_.end(), [](const LongLived& t) { return !t.done->load(); }));
}

void TaskRuntime::join_long_lived() {
    std::vector<LongLived> threads;
    {
        std::lock_guard lock(long_lived_mu_);
        threads.swap(long_lived_);
    }
    for (auto& t : threads) {
        if (t.thread.joinable()) t.thread.join();
    }
}

}  // namespace lumenook::common

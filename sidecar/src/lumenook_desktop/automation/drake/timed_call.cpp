#include "lumenook_desktop/automation/drake/timed_call.hpp"

#include <deque>

#include <common/detached_thread.hpp>

namespace lumenook_desktop::automation::drake::timed_call {

namespace {

// The calls' threads (see the header). Shared by every thread it runs, so that it outlives the
// process's static objects for as long as any of them still waits or runs.
class Threads : public std::enable_shared_from_this<Threads> {
public:
    static const std::shared_ptr<Threads>& shared() {
        static const auto threads = std::make_shared<Threads>();
        return threads;
    }

    // Hands `task` to an idle thread, else to a new one; false when no thread could be started.
    bool run(std::function<void()> task) {
        {
            std::lock_guard lock(mu_);
            if (idle_ > static_cast<int>(handed_.size())) {
                handed_.push_back(std::move(task));
                work_.notify_one();
                return true;
            }
            ++threads_;
            ++started_;
        }
        auto started = lumenook::common::start_detached_thread(
            [self = shared_from_this(), task = std::move(task)]() mutable { self->serve(std::move(task)); },
            "lumenook-call");
        if (started) return true;
        std::lock_guard lock(mu_);
        --threads_;
        changed_.notify_all();
        return false;
    }

    ThreadCounts counts() const {
        std::lock_guard lock(mu_);
        return {threads_, idle_, started_};
    }

    bool await(const std::function<bool(const ThreadCounts&)>& settled, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, limit, [&] { return settled({threads_, idle_, started_}); });
    }

private:
    void serve(std::function<void()> task) {
        for (;;) {
            try {
                task();
            } catch (...) {
                // The call's own wrapper catches what its action throws; nothing may end the thread early.
            }
            task = nullptr;
            std::unique_lock lock(mu_);
            if (idle_ >= IDLE_THREADS) {
                --threads_;
                changed_.notify_all();
                return;
            }
            ++idle_;
            changed_.notify_all();
            work_.wait(lock, [this] { return !handed_.empty(); });
            task = std::move(handed_.front());
            handed_.pop_front();
            --idle_;
            changed_.notify_all();
        }
    }

    mutable std::mutex mu_;
    std::condition_variable work_;             // a task handed over
    mutable std::condition_variable changed_;  // the counts changed
    std::deque<std::function<void()>> handed_;  // at most one per idle thread
    int threads_ = 0;
    int idle_ = 0;
    std::uint64_t started_ = 0;
};

}  // namespace

ThreadCounts thread_counts() { return Threads::shared()->counts(); }

bool await_thread_counts(const std::function<bool(const ThreadCounts&)>& settled, std::chrono::milliseconds limit) {
    return Threads::shared()->await(settled, limit);
}

lumenook::common::Duration seconds(double s) {
    return std::chrono::duration_cast<lumenook::common::Duration>(std::chrono::duration<double>(s));
}

Call::Call(std::shared_ptr<lumenook::common::Clock> clock) : clock_(std::move(clock)), started_(clock_->now()) {}

bool Call::done() const {
    std::lock_guard lock(mu_);
    return done_;
}

double Call::elapsed_seconds() const {
    std::lock_guard lock(mu_);
    return elapsed_ ? *elapsed_ : clock_->seconds_since(started_);
}

bool Call::wait(lumenook::common::Duration budget) const {
    std::unique_lock lock(mu_);
    return clock_->wait_until(lock, cv_, started_ + budget, [this] { return done_; });
}

std::optional<lumenook::common::SteadyTime> Call::ended_at() const {
    std::lock_guard lock(mu_);
    if (!done_ || !elapsed_) return std::nullopt;
    return started_ + seconds(*elapsed_);
}

bool Call::launch(const std::shared_ptr<Call>& self, std::function<void()> body, std::function<void(double)> when_done) {
    // Taken here, before the thread exists, so that a clock which moves by itself once everything
    // waits (a test's) holds still until the call has published its ending.
    auto run = [self, body = std::move(body), when_done = std::move(when_done),
                claim = self->clock_->claim_work()]() mutable {
        claim.bind();
        body();
        // What the action captured (a route's share of the Drake hold among it) is let go before the
        // call counts as done, so a caller that answers on the ending never answers while it is held.
        body = nullptr;
        const double elapsed = self->clock_->seconds_since(self->started_);
        if (when_done) {
            try {
                when_done(elapsed);
            } catch (...) {
                // A failing report must not leave the call marked running for ever.
            }
            when_done = nullptr;
        }
        {
            std::lock_guard lock(self->mu_);
            self->elapsed_ = elapsed;
            self->done_ = true;
            self->cv_.notify_all();
        }
        claim.release();
    };
    // The claim makes the work move-only; a task is copyable.
    if (Threads::shared()->run([work = std::make_shared<decltype(run)>(std::move(run))] { (*work)(); })) return true;
    std::lock_guard lock(self->mu_);
    self->elapsed_ = 0.0;
    self->done_ = true;
    self->cv_.notify_all();
    return false;
}

std::shared_ptr<const Call> Guard::running() const {
    std::lock_guard lock(mu_);
    return last_ && !last_->done() ? last_ : nullptr;
}

bool Guard::busy() const {
    std::lock_guard lock(mu_);
    return last_ && !last_->done();
}

}  // namespace lumenook_desktop::automation::drake::timed_call

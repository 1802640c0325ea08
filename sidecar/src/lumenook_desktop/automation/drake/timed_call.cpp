#include "lumenook_desktop/automation/drake/timed_call.hpp"

#include <common/detached_thread.hpp>

namespace lumenook_desktop::automation::drake::timed_call {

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
    if (lumenook::common::start_detached_thread(std::move(run))) return true;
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

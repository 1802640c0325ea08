#include "common/clock.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace lumenook::common {

namespace {
// A manual clock cannot notify condition variables it does not own, so waits on them re-check the
// clock this often in real time.
constexpr auto kManualPollSlice = std::chrono::milliseconds(1);

// One bounded wait that ends at the first wake-up (a notify, a stop request or a spurious wake): the
// caller re-checks its own predicate. A predicate that is always false would sleep through notifies.
void wait_once(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
               std::stop_token stop) {
    // A wait without a deadline comes as the time left until SteadyTime::max(): added to the machine's
    // clock it would overflow into the past and end at once, over and over. A slice may end early.
    constexpr Duration longest_slice = std::chrono::hours(24);
    bool waited = false;
    cv.wait_for(lock, stop, std::min(remaining, longest_slice), [&waited] { return std::exchange(waited, true); });
}
}  // namespace

SteadyTime RealClock::now() const { return std::chrono::steady_clock::now(); }
SystemTime RealClock::system_now() const { return std::chrono::system_clock::now(); }

bool RealClock::sleep_for(Duration d, std::stop_token stop) {
    if (d <= Duration::zero()) return !stop.stop_requested();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

void RealClock::wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                           Duration remaining, std::stop_token stop) {
    wait_once(lock, cv, remaining, stop);
}

ScaledClock::ScaledClock(double factor)
    : factor_(factor > 0 ? factor : 1.0),
      real_origin_(std::chrono::steady_clock::now()),
      system_origin_(std::chrono::system_clock::now()) {}

Duration ScaledClock::to_real(Duration d) const {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(d.count() / factor_));
}

SteadyTime ScaledClock::now() const {
    const auto real = std::chrono::steady_clock::now() - real_origin_;
    return real_origin_ + std::chrono::duration_cast<Duration>(
                              std::chrono::duration<double, std::nano>(double(real.count()) * factor_));
}

SystemTime ScaledClock::system_now() const {
    const auto elapsed = now() - real_origin_;
    return system_origin_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

bool ScaledClock::sleep_for(Duration d, std::stop_token stop) {
    RealClock real;
    return real.sleep_for(to_real(d), stop);
}

void ScaledClock::wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                             Duration remaining, std::stop_token stop) {
    wait_once(lock, cv, to_real(remaining), stop);
}

ManualClock::ManualClock() : ManualClock(std::chrono::system_clock::now()) {}

ManualClock::ManualClock(SystemTime system_start)
    : steady_start_(std::chrono::steady_clock::now()), system_start_(system_start) {}

SteadyTime ManualClock::now() const {
    std::lock_guard lock(mu_);
    return steady_start_ + offset_;
}

SystemTime ManualClock::system_now() const {
    std::lock_guard lock(mu_);
    return system_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

bool ManualClock::sleep_for(Duration d, std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (d <= Duration::zero()) return !stop.stop_requested();
    if (auto_advance_) {
        offset_ += d;
        changed_.notify_all();
        return !stop.stop_requested();
    }
    const auto deadline = offset_ + d;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return offset_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
    return !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
    std::lock_guard lock(mu_);
    offset_ += d;
    changed_.notify_all();
}

void ManualClock::set_auto_advance(bool on) {
    std::lock_guard lock(mu_);
    auto_advance_ = on;
}

int ManualClock::sleepers() const {
    std::lock_guard lock(mu_);
    return sleepers_;
}

bool ManualClock::wait_for_sleepers(int n, std::chrono::milliseconds real_timeout) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, real_timeout, [&] { return sleepers_ >= n; });
}

void ManualClock::wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                             Duration remaining, std::stop_token stop) {
    {
        std::lock_guard guard(mu_);
        if (auto_advance_) {
            offset_ += remaining;
            changed_.notify_all();
            return;
        }
        ++sleepers_;
        changed_.notify_all();
    }
    wait_once(lock, cv, kManualPollSlice, stop);
    std::lock_guard guard(mu_);
    --sleepers_;
    changed_.notify_all();
}

std::shared_ptr<Clock> real_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace lumenook::common

#include "common/stepped_clock.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lumenook::common {

namespace {
// A parked waiter wakes at least this often in real time: a condition waiter to catch a wake-up it may
// have missed (the clock cannot notify under a mutex it does not own), and any waiter to look for a
// stall. Correctness never depends on it; a missed wake-up costs one slice.
constexpr auto kSlice = std::chrono::milliseconds(1);
}  // namespace

SteppedClock::SteppedClock(std::chrono::milliseconds stall_limit)
    : stall_limit_(stall_limit),
      steady_start_(std::chrono::steady_clock::now()),
      system_start_(std::chrono::system_clock::now()),
      last_event_(std::chrono::steady_clock::now()) {}

SteadyTime SteppedClock::now() const {
    std::lock_guard lock(mu_);
    return steady_start_ + offset_;
}

SystemTime SteppedClock::system_now() const {
    std::lock_guard lock(mu_);
    return system_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

ClockClaim SteppedClock::claim_work() {
    std::lock_guard lock(mu_);
    const auto id = next_claim_++;
    claims_.emplace(id, std::thread::id{});
    return make_claim(id);
}

ClockClaim SteppedClock::claim_this_thread() {
    auto claim = claim_work();
    claim.bind();
    return claim;
}

void SteppedClock::bind_claim(std::uint64_t id) {
    std::lock_guard lock(mu_);
    const auto it = claims_.find(id);
    if (it == claims_.end() || it->second != std::thread::id{}) return;
    it->second = std::this_thread::get_id();
    ++bound_[it->second];
}

void SteppedClock::release_claim(std::uint64_t id) {
    std::lock_guard lock(mu_);
    const auto it = claims_.find(id);
    if (it == claims_.end()) return;
    if (it->second != std::thread::id{}) {
        const auto holder = bound_.find(it->second);
        if (holder != bound_.end() && --holder->second == 0) bound_.erase(holder);
    }
    claims_.erase(it);
    // What the claim's thread did before letting go is for the waiters to see.
    changed_locked();
    try_advance_locked();
}

int SteppedClock::unclaimed_waiters() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(unclaimed_.size());
}

std::uint64_t SteppedClock::steps() const {
    std::lock_guard lock(mu_);
    return steps_;
}

int SteppedClock::parked() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(parked_.size());
}

Duration SteppedClock::deadline_after_locked(Duration d) const {
    return d >= Duration::max() - offset_ ? Duration::max() : offset_ + d;
}

void SteppedClock::changed_locked() {
    ++epoch_;
    last_event_ = std::chrono::steady_clock::now();
    changed_.notify_all();
    // A parked condition waiter is inside its wait on this variable until it has taken itself off the
    // list under mu_, so the variable is alive here.
    for (const auto& [thread, park] : parked_)
        if (park.cv) park.cv->notify_all();
}

bool SteppedClock::working_locked() const {
    for (const auto& [id, holder] : claims_)
        if (holder == std::thread::id{}) return true;
    for (const auto& [thread, count] : bound_)
        if (!parked_.contains(thread)) return true;
    return false;
}

void SteppedClock::try_advance_locked() {
    if (parked_.empty() || working_locked()) return;
    Duration earliest = Duration::max();
    for (const auto& [thread, park] : parked_) {
        if (park.cv && park.checked_at != epoch_) return;
        earliest = std::min(earliest, park.deadline);
    }
    // Nothing to step to, or a waiter is due already and about to wake.
    if (earliest == Duration::max() || earliest <= offset_) return;
    offset_ = earliest;
    ++steps_;
    changed_locked();
}

std::string SteppedClock::holders_locked() const {
    int working = 0;
    int unbound = 0;
    int unchecked = 0;
    for (const auto& [id, holder] : claims_)
        if (holder == std::thread::id{}) ++unbound;
    for (const auto& [thread, count] : bound_)
        if (!parked_.contains(thread)) ++working;
    Duration earliest = Duration::max();
    for (const auto& [thread, park] : parked_) {
        if (park.cv && park.checked_at != epoch_) ++unchecked;
        earliest = std::min(earliest, park.deadline);
    }
    const std::string next = earliest == Duration::max()
                                 ? std::string("no deadline")
                                 : std::to_string(std::chrono::duration<double>(earliest - offset_).count()) + " s ahead";
    return std::to_string(working) + " claimed thread(s) working, " + std::to_string(unbound) + " claim(s) not yet bound, " +
           std::to_string(parked_.size()) + " parked (" + std::to_string(unchecked) + " not re-checked), earliest deadline " +
           next;
}

void SteppedClock::check_stall_locked() {
    const auto quiet = std::chrono::steady_clock::now() - last_event_;
    if (quiet < stall_limit_) return;
    std::fprintf(stderr, "SteppedClock: time could not move for %lld ms of real time: %s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()),
                 holders_locked().c_str());
    std::fflush(stderr);
    std::abort();
}

bool SteppedClock::sleep_for(Duration d, std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (d <= Duration::zero()) return !stop.stop_requested();
    const auto me = std::this_thread::get_id();
    const auto deadline = deadline_after_locked(d);
    changed_locked();
    if (!bound_.contains(me)) unclaimed_.insert(me);
    parked_[me] = Park{.deadline = deadline};
    try_advance_locked();
    while (offset_ < deadline && !stop.stop_requested()) {
        if (!changed_.wait_for(lock, stop, kSlice, [&] { return offset_ >= deadline; })) check_stall_locked();
    }
    parked_.erase(me);
    return !stop.stop_requested();
}

void SteppedClock::park_on(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration remaining,
                           std::stop_token stop, bool fresh) {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard guard(mu_);
        // A fresh wait follows whatever this thread did since its last one.
        if (fresh) changed_locked();
        if (!bound_.contains(me)) unclaimed_.insert(me);
        const auto checked_at = epoch_;
        parked_[me] = Park{.deadline = deadline_after_locked(remaining), .cv = &cv, .checked_at = checked_at};
        try_advance_locked();
        // Time moved (perhaps to this very deadline) or something changed: check again at once.
        if (epoch_ != checked_at) {
            parked_.erase(me);
            return;
        }
    }
    bool woke = false;
    cv.wait_for(lock, stop, kSlice, [&woke] { return std::exchange(woke, true); });
    std::lock_guard guard(mu_);
    parked_.erase(me);
    check_stall_locked();
}

void SteppedClock::wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                              Duration remaining, std::stop_token stop) {
    park_on(lock, cv, remaining, stop, true);
}

void SteppedClock::resume_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                                Duration remaining, std::stop_token stop) {
    park_on(lock, cv, remaining, stop, false);
}

}  // namespace lumenook::common

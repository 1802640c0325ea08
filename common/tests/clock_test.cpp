#include "common/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumenook::common;
using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::thread t([&] {
        clock.sleep_for(25s);
        woke = true;
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(24s);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    t.join();
    EXPECT_TRUE(woke);
}

TEST(ManualClock, StopEndsASleepEarlyAndReportsIt) {
    ManualClock clock;
    std::stop_source stop;
    bool completed = true;
    std::thread t([&] { completed = clock.sleep_for(1h, stop.get_token()); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    stop.request_stop();
    t.join();
    EXPECT_FALSE(completed);
}

// A stop request runs the sleeper's stop callback on the stopping thread; the sleeper, woken by it,
// ends its sleep while the callback may still be running and must wait for it to finish. That hand-off
// once missed its wake-up in the Windows build and hung the stopped thread for good, so the race is run
// many times: a hang here is that fault.
TEST(ManualClock, AStopRacingTheEndOfASleepNeverHangsEitherThread) {
    ManualClock clock;
    for (int round = 0; round < 1000; ++round) {
        std::jthread sleeper([&](std::stop_token stop) { EXPECT_FALSE(clock.sleep_for(1h, stop)); });
        sleeper.request_stop();
    }
}

TEST(ManualClock, ConditionWaitTimesOutOnManualTime) {
    ManualClock clock;
    std::mutex mu;
    std::condition_variable_any cv;
    bool result = true;
    std::thread t([&] {
        std::unique_lock lock(mu);
        result = clock.wait_for(lock, cv, 10s, [] { return false; });
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(10s);
    t.join();
    EXPECT_FALSE(result);
}

TEST(ManualClock, AutoAdvanceMovesTimeBySleepLength) {
    ManualClock clock;
    clock.set_auto_advance(true);
    const auto start = clock.now();
    const auto wall = clock.system_now();
    clock.sleep_for(90s);
    EXPECT_EQ(clock.now() - start, 90s);
    EXPECT_EQ(clock.system_now() - wall, 90s);
}

TEST(ScaledClock, RunsFasterThanRealTime) {
    ScaledClock clock(1000.0);
    const auto real_start = std::chrono::steady_clock::now();
    const auto start = clock.now();
    clock.sleep_for(2s);
    EXPECT_GE(clock.now() - start, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1s);
}

TEST(Clock, RealDurationOfABudget) {
    EXPECT_EQ(ScaledClock(50.0).real_duration(180s), 3600ms);
    EXPECT_EQ(RealClock().real_duration(180s), 180s);
    EXPECT_EQ(ManualClock().real_duration(180s), 180s);
}

// A condition wait ends when its predicate is made true and notified, not when its budget runs out.
TEST(RealClock, ConditionWaitEndsAtTheNotifyThatMakesItTrue) {
    RealClock clock;
    std::mutex mu;
    std::condition_variable_any cv;
    bool ready = false;
    const auto deadline = clock.now() + 1h;
    std::thread notifier([&] {
        std::lock_guard lock(mu);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    EXPECT_TRUE(clock.wait_until(lock, cv, deadline, [&] { return ready; }));
    EXPECT_LT(clock.now(), deadline);
    lock.unlock();
    notifier.join();
}

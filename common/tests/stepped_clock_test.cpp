#include "common/stepped_clock.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace lumenook::common;
using namespace std::chrono_literals;

namespace {

// Real time, bounded: until `n` threads are parked on the clock.
bool until_parked(const SteppedClock& clock, int n) {
    for (int i = 0; i < 5000; ++i) {
        if (clock.parked() >= n) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A caller waiting with a budget for a worker of its own, as the abandonable timed call does: whether
// the work ended within the budget, and the clock's time when the caller went on.
struct Budgeted {
    bool finished;
    Duration at;
};
Budgeted wait_for_worker(SteppedClock& clock, Duration work, Duration budget) {
    std::mutex mu;
    std::condition_variable_any cv;
    bool done = false;
    const auto start = clock.now();
    std::thread worker([&, claim = clock.claim_work()]() mutable {
        claim.bind();
        clock.sleep_for(work);
        {
            std::lock_guard lock(mu);
            done = true;
            cv.notify_all();
        }
        claim.release();
    });
    std::unique_lock lock(mu);
    const bool finished = clock.wait_for(lock, cv, budget, [&] { return done; });
    const auto at = clock.now() - start;
    // Joining a worker that still sleeps would block this claimed thread outside the clock, so time
    // could never reach the worker's wake-up: wait for it on the clock instead, with no deadline.
    clock.wait_until(lock, cv, SteadyTime::max(), [&] { return done; });
    lock.unlock();
    worker.join();
    return {finished, at};
}

}  // namespace

TEST(SteppedClock, ALoneThreadsSleepsStepTimeByTheirLengths) {
    SteppedClock clock;
    const auto claim = clock.claim_this_thread();
    const auto start = clock.now();
    const auto wall = clock.system_now();
    EXPECT_TRUE(clock.sleep_for(90s));
    EXPECT_TRUE(clock.sleep_for(250ms));
    EXPECT_EQ(clock.now() - start, 90250ms);
    EXPECT_EQ(clock.system_now() - wall, 90250ms);
    EXPECT_EQ(clock.steps(), 2u);
    EXPECT_EQ(clock.unclaimed_waiters(), 0);
}

TEST(SteppedClock, TimeHoldsWhileAClaimedThreadWorksAndStepsOnceItLetsGo) {
    SteppedClock clock;
    auto claim = clock.claim_this_thread();
    const auto start = clock.now();
    std::thread sleeper([&, worker = clock.claim_work()]() mutable {
        worker.bind();
        clock.sleep_for(5s);
    });
    ASSERT_TRUE(until_parked(clock, 1));
    // This thread holds its claim and is not parked: whatever the machine does, time stays.
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.steps(), 0u);
    claim.release();
    sleeper.join();
    EXPECT_EQ(clock.now() - start, 5s);
}

TEST(SteppedClock, AnUnboundClaimHoldsTimeUntilItsThreadHasStarted) {
    SteppedClock clock;
    auto pending = clock.claim_work();
    std::thread sleeper([&] { clock.sleep_for(1s); });
    ASSERT_TRUE(until_parked(clock, 1));
    EXPECT_EQ(clock.steps(), 0u);
    pending.release();
    sleeper.join();
    EXPECT_EQ(clock.steps(), 1u);
    // The sleeper held no claim: a test is told of such a thread.
    EXPECT_EQ(clock.unclaimed_waiters(), 1);
}

TEST(SteppedClock, WithEveryThreadParkedTimeStepsToEachEarliestDeadlineInTurn) {
    SteppedClock clock;
    // Held while the threads are started, so that time cannot move before the last has begun.
    auto driver = clock.claim_this_thread();
    const auto start = clock.now();
    std::mutex mu;
    std::condition_variable_any cv;
    std::vector<Duration> woke(3);
    std::vector<std::thread> threads;
    const std::vector<Duration> sleeps = {5s, 3s};
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        threads.emplace_back([&, i, d = sleeps[i], claim = clock.claim_work()]() mutable {
            claim.bind();
            clock.sleep_for(d);
            woke[i] = clock.now() - start;
        });
    }
    threads.emplace_back([&, claim = clock.claim_work()]() mutable {
        claim.bind();
        std::unique_lock lock(mu);
        EXPECT_FALSE(clock.wait_for(lock, cv, 10s, [] { return false; }));
        woke[2] = clock.now() - start;
    });
    driver.release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(woke, (std::vector<Duration>{5s, 3s, 10s}));
    EXPECT_EQ(clock.steps(), 3u);
}

// The pattern the clock exists for, many times over: the caller's budget runs out exactly when the
// code's timing says, never because the machine was slow or fast.
TEST(SteppedClock, ABudgetedWaitForAWorkerEndsAsTheVirtualTimesSay) {
    SteppedClock clock;
    const auto claim = clock.claim_this_thread();
    for (int i = 0; i < 200; ++i) {
        const auto in_time = wait_for_worker(clock, 1s, 2s);
        ASSERT_TRUE(in_time.finished) << i;
        ASSERT_EQ(in_time.at, 1s) << i;
        const auto late = wait_for_worker(clock, 3s, 2s);
        ASSERT_FALSE(late.finished) << i;
        ASSERT_EQ(late.at, 2s) << i;
    }
    EXPECT_EQ(clock.unclaimed_waiters(), 0);
}

TEST(SteppedClock, AStopRequestEndsSleepsAndConditionWaitsWhileTimeCannotMove) {
    SteppedClock clock;
    const auto claim = clock.claim_this_thread();  // held and never parked: time stays
    std::stop_source stop;
    bool slept = true;
    bool satisfied = true;
    std::thread sleeper([&] { slept = clock.sleep_for(1h, stop.get_token()); });
    std::thread waiter([&] {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        satisfied = clock.wait_for(lock, cv, 1h, [] { return false; }, stop.get_token());
    });
    ASSERT_TRUE(until_parked(clock, 2));
    stop.request_stop();
    sleeper.join();
    waiter.join();
    EXPECT_FALSE(slept);
    EXPECT_FALSE(satisfied);
    EXPECT_EQ(clock.steps(), 0u);
}

TEST(SteppedClockDeathTest, AClockThatCannotMoveEndsTheProcessSayingWhoHoldsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SteppedClock clock(50ms);
            const auto claim = clock.claim_this_thread();
            std::thread sleeper([&] { clock.sleep_for(1s); });
            sleeper.join();  // working, never parked: the sleeper can never wake
        },
        // Written in the regular expressions both test-framework builds read (no bracket classes on Windows).
        "time could not move for .* ms of real time: 1 claimed thread\\(s\\) working");
}

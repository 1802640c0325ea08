#include "common/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace lumenook::common;
using namespace std::chrono_literals;

TEST(TaskRuntime, RunsOnBothPoolsAndReturnsValues) {
    TaskRuntime rt(std::make_shared<RealClock>(), {.workers = 2, .blocking_threads = 2});
    auto a = rt.run([] { return 40; });
    auto b = rt.run_blocking([] { return std::string("file"); });
    EXPECT_EQ(a.get() + 2, 42);
    EXPECT_EQ(b.get(), "file");
}

TEST(TaskRuntime, SpawnedTasksRunBeforeShutdownCompletes) {
    std::atomic<int> count{0};
    {
        TaskRuntime rt(std::make_shared<RealClock>(), {.workers = 2, .blocking_threads = 1});
        for (int i = 0; i < 50; ++i) rt.spawn([&] { ++count; });
    }
    EXPECT_EQ(count, 50);
}

TEST(Timer, FiresOnClockTimeAndNotWhenCancelled) {
    auto clock = std::make_shared<ManualClock>();
    TaskRuntime rt(clock, {.workers = 1, .blocking_threads = 1});
    std::atomic<bool> fired{false}, cancelled_fired{false};
    auto t1 = rt.schedule_after(15s, [&] { fired = true; });
    auto t2 = rt.schedule_after(15s, [&] { cancelled_fired = true; });
    ASSERT_TRUE(clock->wait_for_sleepers(2));
    t2.cancel();
    clock->advance(15s);
    for (int i = 0; i < 10000 && !fired; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(cancelled_fired);
}

TEST(TaskRuntime, LongLivedTasksEndWithTheRuntimeAndFinishedOnesAreCollected) {
    auto clock = std::make_shared<ManualClock>();
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> held = alive;
    std::atomic<int> ticks{0};
    {
        TaskRuntime rt(clock, {.workers = 1, .blocking_threads = 1});
        // A keeper-like task: it sleeps on the clock until the runtime stops it, and holds `alive`.
        rt.spawn_long_lived([&ticks, alive = std::move(alive), clock](std::stop_token stop) {
            while (clock->sleep_for(1s, stop)) ++ticks;
        });
        for (int i = 0; i < 3; ++i) rt.spawn_long_lived([](std::stop_token) {});
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        clock->advance(1s);
        for (int i = 0; i < 10000 && (ticks == 0 || rt.long_lived_running() != 1); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(rt.long_lived_running(), 1u);
        EXPECT_FALSE(held.expired());
    }
    // The destructor stopped and joined it: nothing of the task is left.
    EXPECT_TRUE(held.expired());
    EXPECT_GE(ticks.load(), 1);
}

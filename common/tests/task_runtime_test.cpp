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

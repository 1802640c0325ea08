// The cabinet scan's parallel runner. This file is built with ThreadSanitizer (see host/CMakeLists.txt),
// so every case here also proves the runner free of data races.
#include "drake_documents/parallel.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace lumenook_desktop_lib::drake_documents::parallel {
namespace {

TEST(ScanWorkers, CountFollowsTheProcessors) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 6}, {4, 8}, {7, 14}, {8, 16}, {64, 16}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(scan_worker_count(processors), workers) << processors;
}

// 40 client folders on 16 workers: all 16 run at once (each of the first 16 items waits until 16 are
// running), and the results come back in item order whatever the finishing order.
TEST(ParallelMapOrdered, FortyItemsOnSixteenWorkersKeepTheirOrder) {
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    bool all_started = false;
    std::set<std::thread::id> threads;
    std::vector<int> items(40);
    for (int i = 0; i < 40; ++i) items[i] = i;

    const auto results = parallel_map_ordered(
        items,
        [&](int item) {
            std::unique_lock lock(mu);
            threads.insert(std::this_thread::get_id());
            if (item < 16) {
                if (++running == 16) all_started = true;
                cv.notify_all();
                // Test synchronisation only: bounded so a broken runner fails instead of hanging.
                cv.wait_for(lock, std::chrono::seconds(20), [&] { return all_started; });
            }
            return "folder " + std::to_string(item);
        },
        scan_worker_count(8));
    ASSERT_TRUE(results);
    EXPECT_TRUE(all_started);
    EXPECT_EQ(threads.size(), 16u);
    ASSERT_EQ(results->size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ((*results)[i], "folder " + std::to_string(i));
}

TEST(ParallelMapOrdered, NoneOrOneItemNeedsNoThread) {
    const auto none = parallel_map_ordered(std::vector<int>{}, [](int i) { return i; }, 16);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto caller = std::this_thread::get_id();
    const auto one = parallel_map_ordered(std::vector<int>{7}, [&](int i) { return std::this_thread::get_id() == caller ? i : -1; }, 16);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::vector<int>{7});
}

TEST(ParallelMapOrdered, ARoutineThatFailsAbnormallyFailsTheRun) {
    std::vector<int> items(30);
    for (int i = 0; i < 30; ++i) items[i] = i;
    const auto failed = parallel_map_ordered(
        items,
        [](int i) {
            if (i == 11) throw std::runtime_error("folder 11 could not be read");
            return i;
        },
        4);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "folder 11 could not be read");
    const auto single = parallel_map_ordered(std::vector<int>{1}, [](int) -> int { throw std::runtime_error("alone"); }, 4);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), "alone");
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents::parallel

#include "common/detached_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace lumenook::common;
using namespace std::chrono_literals;

namespace {

// What the threads report; shared with them, since each may still be ending when the test goes on.
struct Reports {
    std::atomic<int> last_ran{-1};
    std::mutex mu;
    std::thread::id last_id{};
};

// Waits (in real time, bounded: the thread either runs its function or never does) until thread `i`
// has reported. The test's thread keeps running meanwhile, so that it starts the next thread while
// the last one is still ending.
bool ran(const Reports& reports, int i) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (reports.last_ran.load() != i) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// One thread at a time, each started as soon as the one before has returned from its function, while
// that one may still be ending: the turn in which a detach after the fact handed a still-used thread
// record to the next thread (which then never ran, crashed on start, or shared its id with a live one).
TEST(DetachedThread, EachOfManyThreadsStartedInTurnRunsItsOwnFunctionUnderItsOwnId) {
    constexpr int kThreads = 3000;
    const auto reports = std::make_shared<Reports>();
    const auto me = std::this_thread::get_id();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(start_detached_thread([reports, i] {
            {
                std::lock_guard lock(reports->mu);
                reports->last_id = std::this_thread::get_id();
            }
            reports->last_ran = i;
        }));
        ASSERT_TRUE(ran(*reports, i)) << "thread " << i << " never ran its function";
        std::lock_guard lock(reports->mu);
        ASSERT_NE(reports->last_id, me) << "thread " << i;
        ASSERT_NE(reports->last_id, std::thread::id{}) << "thread " << i;
    }
}

TEST(DetachedThread, TheThreadOwnsAMoveOnlyFunctionAndLetsItGoOnceItHasRun) {
    const auto held = std::make_shared<int>(7);
    auto owned = std::make_unique<std::shared_ptr<int>>(held);
    const auto reports = std::make_shared<Reports>();
    ASSERT_TRUE(start_detached_thread([reports, owned = std::move(owned)] { reports->last_ran = **owned; }));
    ASSERT_TRUE(ran(*reports, 7));
    // Once run, the function and its captures go with the thread, as they would with std::thread.
    for (int i = 0; i < 30000 && held.use_count() > 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(held.use_count(), 1);
}

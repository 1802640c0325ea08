#include "lumenook_desktop/automation/drake/timed_call.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace tc = lumenook_desktop::automation::drake::timed_call;
using lumenook::common::ManualClock;

TEST(TimedCall, AnswersWhatTheActionAnsweredOrWhatItThrew) {
    auto clock = std::make_shared<ManualClock>();
    const auto ok = tc::run<int>(clock, tc::seconds(1.0), [](std::stop_token) { return 7; });
    EXPECT_EQ(ok.ending, tc::Ending::finished);
    EXPECT_EQ(ok.value, 7);

    const auto bad = tc::run<int>(clock, tc::seconds(1.0), [](std::stop_token) -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(bad.ending, tc::Ending::failed);
    EXPECT_EQ(bad.failure, "boom");
    EXPECT_FALSE(bad.value.has_value());
}

// A route's worker captures its share of the Drake hold, and the route answers once the call is done:
// the capture must be gone by then, or the caller's next request can find Drake still held.
TEST(TimedCall, WhatTheActionCapturedIsReleasedBeforeTheCallCountsAsDone) {
    struct Probe {
        std::weak_ptr<tc::Call> call;
        std::promise<bool>* done_at_release = nullptr;
        ~Probe() {
            const auto c = call.lock();
            done_at_release->set_value(c && c->done());
        }
    };
    auto clock = std::make_shared<ManualClock>();
    std::promise<bool> done_at_release;
    std::promise<void> go;
    auto probe = std::make_shared<Probe>();
    probe->done_at_release = &done_at_release;
    Probe& seen = *probe;
    auto pending = tc::Pending<int>::start(
        clock, [probe = std::move(probe), gate = go.get_future().share()](std::stop_token) {
            gate.wait();
            return 1;
        });
    seen.call = pending.call();  // the probe lives on: the action waits at its gate
    go.set_value();
    EXPECT_FALSE(done_at_release.get_future().get());
    EXPECT_EQ(pending.wait(tc::seconds(1.0)).value, 1);
}

// The caller gives up at its budget; the abandoned action sees the abort, ends later on its own and
// still reports how long it ran.
TEST(TimedCall, AnOverrunIsAbandonedAbortedAndFinishesOnItsOwn) {
    auto clock = std::make_shared<ManualClock>();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> saw_abort{false};
    std::promise<double> reported;
    auto pending = tc::Pending<bool>::start(
        clock,
        [released, &saw_abort](std::stop_token abort) {
            released.wait();
            saw_abort = abort.stop_requested();
            return true;
        },
        [&reported](double elapsed) { reported.set_value(elapsed); });

    std::thread advance([&] {
        clock->wait_for_sleepers(1);
        clock->advance(tc::seconds(2.0));
    });
    const auto outcome = pending.wait(tc::seconds(2.0));
    advance.join();
    EXPECT_EQ(outcome.ending, tc::Ending::timed_out);
    EXPECT_FALSE(pending.call()->done());
    pending.call()->abort();

    clock->advance(tc::seconds(0.5));
    release.set_value();
    EXPECT_DOUBLE_EQ(reported.get_future().get(), 2.5);
    EXPECT_TRUE(pending.call()->wait(tc::seconds(10.0)));
    EXPECT_TRUE(saw_abort.load());
}

// The calls' threads are kept between calls: a call finds a thread waiting idle instead of starting
// one, and no more than IDLE_THREADS wait idle once a burst of calls is over.
TEST(TimedCallThreads, ACallReusesAnIdleThreadAndABurstLeavesAtMostTheIdleBound) {
    auto clock = std::make_shared<ManualClock>();
    const auto settled = [](const tc::ThreadCounts& c) { return c.idle >= 1; };
    ASSERT_EQ(tc::run<int>(clock, tc::seconds(1.0), [](std::stop_token) { return 0; }).value, 0);
    std::set<std::thread::id> ran_on;
    const auto started = tc::thread_counts().started;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(tc::await_thread_counts(settled, std::chrono::seconds(10)));
        const auto outcome =
            tc::run<std::thread::id>(clock, tc::seconds(1.0), [](std::stop_token) { return std::this_thread::get_id(); });
        ASSERT_EQ(outcome.ending, tc::Ending::finished);
        ran_on.insert(*outcome.value);
    }
    EXPECT_EQ(tc::thread_counts().started, started) << "a call started a thread while one waited idle";
    EXPECT_LE(ran_on.size(), static_cast<std::size_t>(tc::IDLE_THREADS));

    // A burst wider than the bound: every call runs at once, none waits for another to end. (Calls an
    // earlier test left running keep their threads: only the rest count.)
    const auto before = tc::thread_counts();
    const int busy_before = before.threads - before.idle;
    constexpr int burst = tc::IDLE_THREADS * 2 + 1;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> running{0};
    std::promise<void> all_running;
    std::vector<tc::Pending<int>> calls;
    for (int i = 0; i < burst; ++i)
        calls.push_back(tc::Pending<int>::start(clock, [&, released, i](std::stop_token) {
            if (++running == burst) all_running.set_value();
            released.wait();
            return i;
        }));
    all_running.get_future().wait();
    EXPECT_GE(tc::thread_counts().threads, burst);
    release.set_value();
    for (int i = 0; i < burst; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)].wait(tc::seconds(10.0)).value, i);
    EXPECT_TRUE(tc::await_thread_counts(
        [&](const tc::ThreadCounts& c) { return c.threads - c.idle <= busy_before && c.idle <= tc::IDLE_THREADS; },
        std::chrono::seconds(10)))
        << "threads " << tc::thread_counts().threads << ", idle " << tc::thread_counts().idle;
}

// A call that never comes back within its budget keeps its thread, and its caller goes on without an
// answer; the calls after it are served by other threads at once.
TEST(TimedCallThreads, AnAbandonedCallKeepsItsThreadWhileLaterCallsRunOnOthers) {
    auto clock = std::make_shared<ManualClock>();
    const auto before = tc::thread_counts();
    const int busy_before = before.threads - before.idle;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<std::thread::id> hung_on;
    std::thread advance([&] {
        clock->wait_for_sleepers(1);
        clock->advance(tc::seconds(1.0));
    });
    const auto abandoned = tc::run<int>(clock, tc::seconds(1.0), [&, released](std::stop_token) {
        hung_on.set_value(std::this_thread::get_id());
        released.wait();
        return 99;
    });
    advance.join();
    EXPECT_EQ(abandoned.ending, tc::Ending::timed_out);
    EXPECT_FALSE(abandoned.value.has_value());
    const auto hung_thread = hung_on.get_future().get();

    for (int i = 0; i < tc::IDLE_THREADS + 2; ++i) {
        const auto later =
            tc::run<std::thread::id>(clock, tc::seconds(1.0), [](std::stop_token) { return std::this_thread::get_id(); });
        ASSERT_EQ(later.ending, tc::Ending::finished) << "call " << i << " waited behind the abandoned one";
        EXPECT_NE(*later.value, hung_thread);
    }

    // Once it returns, its thread goes back to waiting for calls.
    release.set_value();
    EXPECT_TRUE(tc::await_thread_counts(
        [&](const tc::ThreadCounts& c) { return c.threads - c.idle <= busy_before && c.idle >= 1; },
        std::chrono::seconds(10)));
}

TEST(TimedCallGuard, RefusesWhileTheLastCallRunsAndAcceptsOnceItEnded) {
    auto clock = std::make_shared<ManualClock>();
    tc::Guard guard;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto first = guard.try_start<int>(clock, [released](std::stop_token) {
        released.wait();
        return 1;
    });
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(guard.busy());
    EXPECT_FALSE(guard.try_start<int>(clock, [](std::stop_token) { return 2; }).has_value());

    release.set_value();
    EXPECT_EQ(first->wait(tc::seconds(10.0)).value, 1);
    auto second = guard.try_start<int>(clock, [](std::stop_token) { return 2; });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->wait(tc::seconds(10.0)).value, 2);
}

}  // namespace

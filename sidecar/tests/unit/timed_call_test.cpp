#include "lumenook_desktop/automation/drake/timed_call.hpp"

#include <atomic>
#include <future>
#include <stdexcept>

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

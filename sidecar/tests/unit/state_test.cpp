#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <testing/fake_adapters.hpp>

#include "../support/log_capture.hpp"
#include "lumenook_desktop/server/state.hpp"

using namespace lumenook_desktop;
using namespace lumenook_desktop::server;
using namespace std::chrono_literals;
using lumenook::testing::FakeRunWorker;
using lumenook::testing::FakeScript;
using lumenook::testing::Step;

namespace {

const std::string kRun = "6f1c3c52-1d9c-4a53-9d0e-2f4f8f6e0a11";

models::RunContext context(const std::string& run_id = kRun) {
    models::RunContext c;
    c.run_id = run_id;
    c.platform = "drake_desktop";
    return c;
}

// A process state whose request pool runs posted probes at once and whose runs use fake workers.
struct StateHarness {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>(clock);
    lumenook::testing::FakeRegistry fakes = lumenook::testing::make_fake_registry(script);
    runtime::SupervisedTasks tasks;
    state::ProcessState process{clock, [](std::function<void()> f) { f(); }, tasks};
    std::mutex mu;
    std::shared_ptr<FakeRunWorker> worker;
    state::ProgressCallback progress;

    ~StateHarness() {
        if (auto w = current()) w->finish("cancelled");
        tasks.wait_idle();
    }
    std::shared_ptr<FakeRunWorker> current() {
        std::lock_guard lock(mu);
        return worker;
    }
    state::RunStarter starter() {
        return [this](const models::RunContext&, state::ProgressCallback cb, const adapters::AdapterRegistry&)
                   -> tl::expected<state::RunHandle, std::string> {
            std::lock_guard lock(mu);
            worker = std::make_shared<FakeRunWorker>(script);
            progress = std::move(cb);
            return state::RunHandle{worker, nullptr};
        };
    }
    tl::expected<void, state::Refusal> start(const std::string& run_id = kRun) {
        return process.start_run(context(run_id), starter(), *fakes.registry);
    }
};

namespace contracts = lumenook_desktop::server::contracts;

server::contracts::ProgressEvent progress(const std::string& form_code) {
    server::contracts::ProgressEvent e;
    e.run_id = kRun;
    e.form_code = form_code;
    return e;
}

server::contracts::FailureEvent failure(const std::string& kind, const std::string& message, std::optional<std::string> form) {
    server::contracts::FailureEvent e;
    e.run_id = kRun;
    e.failure_kind = kind;
    e.message = message;
    e.form_code = std::move(form);
    return e;
}

server::contracts::RunResult result(const std::string& state, std::vector<std::string> errors, std::optional<bool> safe) {
    server::contracts::RunResult r;
    r.run_id = kRun;
    r.state = state;
    r.errors = std::move(errors);
    r.safe_to_advance = safe;
    return r;
}

std::string refusal(const tl::expected<state::ProcessState::HoldPtr, state::Refusal>& claim) {
    return claim ? std::string() : claim.error().detail;
}

}  // namespace

TEST(ProcessState, AnOldHoldIsNeverTakenOverWhileItsHolderStillWorks) {
    StateHarness h;
    test_support::LogCapture capture;
    auto first = h.process.claim_operation("capture_1040");
    ASSERT_TRUE(first);
    h.clock->advance(599s);
    EXPECT_EQ(refusal(h.process.claim_operation("navigate")),
              "Drake is busy: operation 'capture_1040' has been active for 599s");
    // Past the stale ceiling the stranded worker may still be driving Drake: still refused, by name.
    h.clock->advance(2s);
    EXPECT_EQ(refusal(h.process.claim_operation("navigate")),
              "Drake is busy: operation 'capture_1040' has been active for 601s");
    EXPECT_EQ(capture.matching(logging::Level::Warning, "'capture_1040' has held the lock for 601s").size(), 1u);
    EXPECT_EQ(h.process.status_view().state, "capturing");

    first->reset();  // the stranded capture finally returns
    auto second = h.process.claim_operation("navigate");
    ASSERT_TRUE(second);
    EXPECT_EQ(refusal(h.process.claim_operation("print_form")),
              "Drake is busy: operation 'navigate' has been active for 0s");
    second->reset();
    EXPECT_TRUE(h.process.claim_operation("print_form"));
}

TEST(ProcessState, TheHeartbeatRunsOnWhileATimedOutWorkerStillHoldsDrake) {
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    runtime::SupervisedTasks tasks;
    std::atomic<int> probes{0};
    state::ProcessState process{clock, [&](std::function<void()> f) {
        ++probes;
        f();
    }, tasks};
    const auto beats = [&] {
        // Each beat sleeps half a second on the clock, then posts its probe.
        const int before = probes.load();
        EXPECT_TRUE(clock->wait_for_sleepers(1));
        clock->advance(500ms);
        for (int i = 0; i < 500 && probes.load() == before; ++i) std::this_thread::sleep_for(2ms);
        return probes.load() > before;
    };

    state::ProcessState::HoldPtr worker_share;
    {
        auto scope = state::ScopedOperation::enter(process, "documents_sync");
        ASSERT_TRUE(scope);
        EXPECT_TRUE(beats());
        worker_share = scope->share();
    }  // the route has answered; its worker still works
    EXPECT_TRUE(beats());
    EXPECT_EQ(refusal(process.claim_operation("documents_close")),
              "Drake is busy: operation 'documents_sync' has been active for 1s");

    worker_share.reset();  // the worker returns: the heartbeat stops, then Drake is free
    EXPECT_EQ(clock->sleepers(), 0);
    EXPECT_TRUE(process.claim_operation("documents_close"));
}

TEST(ProcessState, ARunStuckStartingIsDiscardedAfterSixtySeconds) {
    StateHarness h;
    test_support::LogCapture capture;
    h.script->on("worker.run", Step::blocking());  // the task never reaches the worker's loop
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.script->wait_started("worker.run"));
    EXPECT_EQ(refusal(h.process.claim_operation("navigate")),
              "Drake is busy: operation 'fill' has been active for 0s");
    h.clock->advance(601s);  // past the hold's own ceiling too, so the run's state decides
    const auto taken = h.process.claim_operation("navigate");
    EXPECT_TRUE(taken);
    EXPECT_EQ(capture.matching(logging::Level::Warning, "has been 'starting' for 601s").size(), 1u);
    EXPECT_EQ(h.process.status_view().state, "navigating");

    // The discarded task ends later without touching the new holder.
    h.script->release("worker.run");
    h.current()->finish("failed");
    h.tasks.wait_idle();
    EXPECT_EQ(h.process.status_view().state, "navigating");
}

TEST(ProcessState, TerminalSnapshotCarriesTheDiagnosis) {
    struct Case {
        std::vector<state::WorkerEvent> events;
        std::string final_state;
        std::optional<std::string> failure_reason, failed_form;
    };
    const std::vector<Case> cases = {
        {{failure("drake_lost", "Drake closed", std::nullopt), result("failed", {"first", "second"}, false)},
         "failed", "Drake closed", "Form W-2"},
        {{result("failed", {"first", "second"}, std::nullopt)}, "failed", "first", "Form W-2"},
        {{failure("x", "bad form", "1099"), server::contracts::PauseEvent{}}, "completed_with_errors", "bad form", "1099"},
    };
    for (const auto& c : cases) {
        StateHarness h;
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(h.script->wait_started("worker.run"));
        auto worker = h.current();
        worker->set_form("W2", "Form W-2");
        for (int i = 0; i < 300; ++i) h.progress(progress("F" + std::to_string(i)));
        for (const auto& e : c.events) h.progress(e);
        EXPECT_TRUE(h.process.status_view().errors.empty()) << "not terminal yet";
        worker->finish(c.final_state);
        h.tasks.wait_idle();

        const auto snapshot = h.process.status_view();
        EXPECT_EQ(snapshot.state, c.final_state);
        EXPECT_EQ(snapshot.run_id, kRun);
        EXPECT_EQ(snapshot.failure_reason, c.failure_reason);
        EXPECT_EQ(snapshot.failed_form, c.failed_form);
        ASSERT_EQ(snapshot.progress_events.size(), 250u);
        EXPECT_EQ(snapshot.progress_events.front()["form_code"], "F50");
        EXPECT_FALSE(snapshot.detail_progress.has_value());
        // A new run discards the snapshot and the old run's fields.
        ASSERT_TRUE(h.start("0b8e7c1a-5d2f-4e8b-9a77-3c1d2e4f5a6b"));
        EXPECT_TRUE(h.process.status_view().progress_events.empty());
    }
}

TEST(ProcessState, RunTaskFailureIsLoggedWithTheRunAndReleasesDrake) {
    StateHarness h;
    test_support::LogCapture capture;
    const auto failing = [&](const models::RunContext& c, state::ProgressCallback cb, const adapters::AdapterRegistry& r) {
        auto handle = h.starter()(c, std::move(cb), r);
        h.current()->fail_on_start("job fetch refused");
        return handle;
    };
    ASSERT_TRUE(h.process.start_run(context(), failing, *h.fakes.registry));
    h.tasks.wait_idle();
    EXPECT_EQ(capture.matching(logging::Level::Error, "run:" + kRun).size(), 1u);
    EXPECT_EQ(h.process.status_view().state, "failed");
    EXPECT_TRUE(h.process.claim_operation("navigate"));
}

// A run is told over only once Drake is free: while its task's teardown still holds Drake, /status
// says running, and the next claim is refused; then the end, and the claim succeeds.
TEST(ProcessState, TheEndIsToldOnlyOnceDrakeIsFree) {
    StateHarness h;
    std::mutex mu;
    std::condition_variable cv;
    bool closing = false, let_close = false;
    const auto held_teardown = [&](const models::RunContext& c, state::ProgressCallback cb, const adapters::AdapterRegistry& r) {
        auto handle = h.starter()(c, std::move(cb), r);
        handle->close_client = [&] {
            std::unique_lock lock(mu);
            closing = true;
            cv.notify_all();
            cv.wait(lock, [&] { return let_close; });
        };
        return handle;
    };
    ASSERT_TRUE(h.process.start_run(context(), held_teardown, *h.fakes.registry));
    ASSERT_TRUE(h.script->wait_started("worker.run"));
    h.current()->finish("completed");
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return closing; });
    }
    EXPECT_EQ(h.process.status_view().state, "running");
    EXPECT_FALSE(h.process.claim_operation("navigate"));
    {
        std::lock_guard lock(mu);
        let_close = true;
    }
    cv.notify_all();
    h.tasks.wait_idle();
    EXPECT_EQ(h.process.status_view().state, "completed");
    EXPECT_TRUE(h.process.claim_operation("navigate"));
}

// A cancelled run whose thread never comes back (a call into a hung Drake) is ended without it once
// the cancel bound has passed, and the next run is taken; the stuck thread's late end changes nothing.
TEST(ProcessState, ACancelledRunThatNeverEndsIsAbandonedAtTheCancelBound) {
    StateHarness h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.script->wait_started("worker.run"));
    const auto stuck = h.current();
    const auto abandoned = [&] {
        const auto r = stuck->requests();
        return std::find(r.begin(), r.end(), "abandon") != r.end();
    };
    ASSERT_TRUE(h.process.cancel(kRun));
    ASSERT_TRUE(h.clock->wait_for_sleepers(3));  // the heartbeat, the worker and the task's wait
    h.clock->advance(std::chrono::duration_cast<lumenook::common::Duration>(
        std::chrono::duration<double>(state::RUN_CANCEL_BOUND_SECONDS - 1.0)));
    ASSERT_TRUE(h.clock->wait_for_sleepers(3));
    EXPECT_FALSE(abandoned());
    EXPECT_EQ(refusal(h.process.claim_operation("navigate")), "Drake is busy: operation 'fill' has been active for 19s");

    h.clock->advance(2s);
    for (int i = 0; i < 1000 && !abandoned(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(abandoned());
    h.tasks.wait_idle();
    EXPECT_EQ(h.process.status_view().state, "cancelled");
    ASSERT_TRUE(h.start("0b8e7c1a-5d2f-4e8b-9a77-3c1d2e4f5a6b"));
    ASSERT_TRUE(h.script->wait_started("worker.run", 2));
    EXPECT_NE(h.current(), stuck);

    stuck->finish("completed");  // the hung call returns at last
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(h.process.status_view().state, "running");
    EXPECT_FALSE(h.process.claim_operation("navigate"));
}

// Status, cancel, detail and progress from many threads while runs and operations come and go. Run
// once under ThreadSanitizer as well.
TEST(ProcessState, ConcurrentReadersAndWritersStayConsistent) {
    StateHarness h;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            const auto s = h.process.status_view();
            EXPECT_FALSE(s.state.empty());
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            (void)h.process.cancel(kRun);
            h.process.set_operation_detail("step");
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            if (auto cb = [&] {
                    std::lock_guard lock(h.mu);
                    return h.progress;
                }()) {
                cb(progress("W2"));
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        if (h.start()) {
            h.script->wait_started("worker.run", round + 1);
            h.current()->finish(round % 2 ? "completed" : "failed");
            h.tasks.wait_idle();
        }
        if (auto hold = h.process.claim_operation("navigate")) h.process.set_operation_detail("navigating");
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_TRUE(h.process.claim_operation("navigate"));
}

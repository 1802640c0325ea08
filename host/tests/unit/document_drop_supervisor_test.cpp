// The drop-folder supervisor on a scripted watcher and a ManualClock: bursts folded into one flush,
// pauses, watcher failures and rebuilds, a blind start, a second start and a stop in the middle of a
// stability wait. The test pushes reports and moves the clock; the supervisor's own thread and the
// blocking pool run as in the host.
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/ingest/staging.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop_test_support.hpp"
#include "platform/fswatch.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
using dd::persistence::FileState;
using lumenook::common::ManualClock;

class Supervisor : public ::testing::Test {
protected:
    Supervisor() {
        harness_.app().manage(state_);
        layout_.managed_folder = dir_.path() / "Lumenook Drop";
        layout_.paths.drop_data_root = dir_.path() / "data";
        layout_.paths.staging_folder = dir_.path() / "data" / "staging";
        layout_.paths.cache_folder = dir_.path() / "data" / "cache";
        fs::create_directories(layout_.paths.drop_data_root);
        database_ = open_migrated(layout_.paths.drop_data_root);
    }
    ~Supervisor() override {
        (void)runtime::stop_document_drop_supervisor(harness_.app());
        lib::logging::set_sink(nullptr);
    }

    lib::AppResult<void> start() {
        return runtime::start_document_drop_supervisor(harness_.app(), tenant_, layout_, database_);
    }
    fs::path write(const std::string& name, std::string_view content = "content") {
        const fs::path path = layout_.managed_folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::optional<FileState> state_of(const fs::path& path) {
        auto row = dd::ingest::find_local_file_by_source_path(database_, tenant_,
                                                              runtime::normalize_path_separators(path));
        if (!row || !*row) return std::nullopt;
        return (*row)->file_state;
    }
    // Lets the supervisor's threads take what is ready (a few real milliseconds: the runtime's own
    // timers keep the clock's sleeper count above zero, so it cannot tell), then moves the clock on.
    void advance(lumenook::common::Duration d) {
        std::this_thread::sleep_for(5ms);
        clock_->advance(d);
        std::this_thread::sleep_for(5ms);
    }
    // Moves the clock on in small steps until `done` holds (at most `limit` of clock time). Between
    // steps the supervisor's threads get a bounded moment of real time for what the last step let them
    // do (staging copies files), so that a busy machine does not run the clock past work still under
    // way; waiting in real time never moves the clock, so nothing happens sooner than it should.
    bool advance_until(const std::function<bool()>& done, lumenook::common::Duration limit = 10s) {
        for (lumenook::common::Duration spent{}; spent <= limit; spent += 100ms) {
            for (int i = 0; i < 4 && !done(); ++i) std::this_thread::sleep_for(5ms);
            if (done()) return true;
            advance(100ms);
        }
        return eventually(done);
    }
    // Waits, in real time and bounded, for what the supervisor's own thread does without the clock.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }
    bool paused_flag() { return runtime::is_monitoring_paused(*state_->monitoring_paused_flag); }

    TempDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<lib::platform::ScriptedFolderWatcher> watcher_ =
        std::make_shared<lib::platform::ScriptedFolderWatcher>();
    std::shared_ptr<runtime::DocumentDropRuntimeState> state_ =
        std::make_shared<runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(), watcher_);
    lib::testing::AppHarness harness_{[this] {
        lib::testing::AppHarnessOptions options;
        options.clock = clock_;
        return options;
    }()};
    runtime::DocumentDropLayout layout_;
    dd::persistence::TenantScope tenant_{"acct", "biz", dd::random_uuid()};
    dd::db::DocumentDropConnection database_;
    std::shared_ptr<lib::testing::LogCapture> log_ = lib::testing::LogCapture::install();
};

TEST_F(Supervisor, ASecondStartRunsNoSecondSupervisor) {
    ASSERT_TRUE(start().has_value());
    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, true);
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(log_->with_message("Document Drop supervisor already running").size(), 1u);
    EXPECT_FALSE(paused_flag());
    EXPECT_TRUE(eventually([&] { return watcher_->watches_created() == 1u; }));
    EXPECT_EQ(watcher_->attempts(), 1u);
}

TEST_F(Supervisor, ABurstIsFlushedOnceAfterItsQuietPeriodAndAStreamEveryTwoSeconds) {
    const int idle = clock_->sleepers();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    // The first tick's scan of the still empty folder is over once the loop sleeps until the next
    // tick; a file written before that would be taken by the scan instead of the burst.
    ASSERT_TRUE(clock_->wait_for_sleepers(idle + 1));
    const fs::path file = write("a.pdf");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(watcher_->report({file}), 1u);
        advance(100ms);
    }
    advance(100ms);  // 0.2 s after the last report
    EXPECT_FALSE(state_of(file));
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }));

    // Reports every 0.25 s never leave a quiet 0.3 s; the burst still flushes 2 s after its first.
    const fs::path streamed = write("stream.pdf");
    bool registered = false;
    for (int i = 0; i < 12 && !registered; ++i) {  // 3 s of reports
        watcher_->report({streamed});
        advance(250ms);
        registered = state_of(streamed).has_value();
    }
    EXPECT_TRUE(registered);
}

TEST_F(Supervisor, WhilePausedNothingIsIngestedAndAResumeScans) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, true);
    // The first tick's scan, which may have begun before the pause, is over by then.
    for (int i = 0; i < 10; ++i) advance(100ms);
    const fs::path file = write("paused.pdf");
    watcher_->report({file});
    advance(3s);
    advance(61s);  // a period tick
    EXPECT_FALSE(state_of(file));

    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, false);
    state_->monitoring_resumed->notify_all();
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }));
}

TEST_F(Supervisor, AFailedWatcherIsRebuiltAndABlindOneRetriesAtTheNextTick) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    watcher_->report_error({lib::platform::WatchError::Kind::Overflow, "event queue overflowed", {}});
    EXPECT_TRUE(log_->wait_for([](const auto& e) { return e.field("code").find("watcher_error") != std::string::npos; }));
    advance(2s);
    EXPECT_TRUE(advance_until([&] { return watcher_->watches_created() == 2u; }, 1s));

    // The rebuild fails: still a full scan, then blind until the next tick.
    watcher_->fail_watches(1);
    const fs::path file = write("while-blind.pdf");
    watcher_->report_error({lib::platform::WatchError::Kind::RootLost, "the watched folder is gone", {}});
    // The scan after the first rebuild may still be walking and take the file first, so the failed
    // rebuild is awaited on its own.
    EXPECT_TRUE(advance_until([&] {
        return !log_->matching([](const auto& e) { return e.field("code").find("watcher_restart_failed") != std::string::npos; }).empty();
    }));
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }));
    EXPECT_EQ(watcher_->live_watches(), 0u);
    advance(60s);
    EXPECT_TRUE(advance_until([&] { return watcher_->live_watches() == 1u; }, 1s));
}

TEST_F(Supervisor, ASupervisorWithoutAWatcherStillIngestsAtTheNextScan) {
    watcher_->fail_watches(1);
    ASSERT_TRUE(start().has_value());
    EXPECT_TRUE(log_->wait_for([](const auto& e) { return e.field("code").find("watcher_start_failed") != std::string::npos; }));
    const fs::path file = write("unwatched.pdf");
    advance(60s);
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }));
}

TEST_F(Supervisor, AStopInTheStabilityWaitStagesNothingMore) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    const fs::path file = write("late.pdf");
    watcher_->report({file});
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Stabilizing; }, 1s));
    ASSERT_TRUE(runtime::stop_document_drop_supervisor(harness_.app()).has_value());
    clock_->advance(10s);
    EXPECT_EQ(state_of(file), FileState::Stabilizing);
    EXPECT_TRUE(fs::is_empty(layout_.paths.staging_folder));
    EXPECT_EQ(watcher_->live_watches(), 0u);
}

}  // namespace

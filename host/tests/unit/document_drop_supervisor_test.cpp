// The drop-folder supervisor on a scripted watcher and a ManualClock: bursts folded into one flush,
// pauses (and the scans that run in spite of them), watcher failures, a closed queue and rebuilds, a
// blind start, a second start, a failed first announcement, a stop in the middle of a stability wait,
// and what keeps files from being taken in (a drop folder gone, a full disk, a failed first scan,
// names left out). The test pushes reports and moves the clock; the supervisor's own thread and the
// blocking pool run as in the host.
#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/ingest/staging.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop_test_support.hpp"
#include "platform/file_system_faults.hpp"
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
    runtime::IntakeConditions conditions() {
        auto guard = state_->intake_conditions->lock();
        return guard ? **guard : runtime::IntakeConditions{};
    }
    std::size_t logged(const std::string& message) { return log_->with_message(message).size(); }

    TempDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<lib::platform::ScriptedFolderWatcher> watcher_ =
        std::make_shared<lib::platform::ScriptedFolderWatcher>();
    std::shared_ptr<lib::platform::FaultyFileSystem> files_ =
        std::make_shared<lib::platform::FaultyFileSystem>(lib::platform::make_posix_file_system());
    std::shared_ptr<runtime::DocumentDropRuntimeState> state_ =
        std::make_shared<runtime::DocumentDropRuntimeState>(files_, watcher_);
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

// Reports lost while paused are made up for all the same: the scan after a watcher's rebuild, and the
// one a full queue asks for, still take in what came.
TEST_F(Supervisor, WhilePausedARebuildAndAFullQueueStillScan) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    for (int i = 0; i < 10; ++i) advance(100ms);  // the first tick's scan is over
    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, true);

    const fs::path after_error = write("after an error.pdf");
    watcher_->report_error({lib::platform::WatchError::Kind::Overflow, "event queue overflowed", {}});
    EXPECT_TRUE(advance_until([&] { return state_of(after_error) == FileState::Staged; }));
    EXPECT_EQ(watcher_->watches_created(), 2u);
    EXPECT_TRUE(paused_flag());

    // The pause comes while a flush is under way, and with it more reports than the queue holds.
    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, false);
    const fs::path flushed = write("flushed.pdf", "flushed content");
    const fs::path overflowed = layout_.managed_folder / "overflowed.pdf";
    files_->before_next(lib::platform::FsOperation::Metadata, flushed, [&] {
        runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, true);
        std::ofstream(overflowed, std::ios::binary) << "other content";
        for (std::uint32_t i = 0; i <= state_->watcher_event_capacity; ++i) watcher_->report({overflowed});
    });
    watcher_->report({flushed});
    EXPECT_TRUE(advance_until([&] { return state_of(flushed) == FileState::Staged; }));
    EXPECT_TRUE(advance_until([&] { return state_of(overflowed) == FileState::Staged; }));
    EXPECT_TRUE(paused_flag());
}

// A watch whose stream ends without a last error closes the queue: that is said once, and the watcher
// is rebuilt after 2 s and followed by a full scan, as after an error.
TEST_F(Supervisor, AClosedQueueRebuildsTheWatcherAndScans) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    for (int i = 0; i < 10; ++i) advance(100ms);  // the first tick's scan is over
    const auto closed = [&] {
        return log_->matching([](const auto& e) { return e.field("code") == "watcher_channel_closed"; }).size();
    };
    const fs::path unreported = write("unreported.pdf");
    watcher_->end_streams();
    ASSERT_TRUE(log_->wait_for([](const auto& e) { return e.field("code") == "watcher_channel_closed"; }));
    EXPECT_TRUE(advance_until([&] { return state_of(unreported) == FileState::Staged; }));
    EXPECT_EQ(watcher_->watches_created(), 2u);

    const fs::path reported = write("reported.pdf", "other content");
    EXPECT_EQ(watcher_->report({reported}), 1u);
    EXPECT_TRUE(advance_until([&] { return state_of(reported) == FileState::Staged; }));
    EXPECT_EQ(closed(), 1u);
    EXPECT_EQ(watcher_->watches_created(), 2u);
}

// The announcement of the first scan answers for the start; the supervisor is recorded and runs.
TEST_F(Supervisor, AFailedFirstAnnouncementIsAnsweredAndTheSupervisorRuns) {
    fs::create_directories(layout_.managed_folder);
    write("before the start.pdf");
    harness_.desktop().fail_next_build("document-drop", "no windows today");
    // The first scan waits for the file to be stable: the clock is moved on while the start runs.
    auto starting = std::async(std::launch::async, [&] { return start(); });
    ASSERT_TRUE(advance_until([&] { return starting.wait_for(0s) == std::future_status::ready; }));
    const auto started = starting.get();
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().display().find("no windows today"), std::string::npos) << started.error().display();
    EXPECT_TRUE(runtime::document_drop_supervisor_running(harness_.app()));
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    const fs::path later = write("after the start.pdf", "other content");
    watcher_->report({later});
    EXPECT_TRUE(advance_until([&] { return state_of(later) == FileState::Staged; }));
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

// The drop folder moved away: its files stay under review (rows, staged copies) while the supervisor
// says the folder is unavailable, a link put in its place is no return, and the folder's return is
// taken up without waiting for the minute's scan.
TEST_F(Supervisor, ADropFolderMovedAwayKeepsItsFilesAndIsTakenUpAgainWhenItReturns) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    const fs::path kept = write("kept.pdf");
    watcher_->report({kept});
    ASSERT_TRUE(advance_until([&] { return state_of(kept) == FileState::Staged; }));

    const fs::path away = dir_.path() / "moved away";
    fs::rename(layout_.managed_folder, away);
    watcher_->report_error({lib::platform::WatchError::Kind::RootLost, "the watched folder is gone", {}});
    ASSERT_TRUE(advance_until([&] { return conditions().folder_unavailable; }));
    EXPECT_EQ(logged("Document Drop folder unavailable; its files are kept until it returns"), 1u);
    advance(61s);  // a period tick finds it still gone: no second line, nothing withdrawn
    fs::create_directory_symlink(away, layout_.managed_folder);
    advance(61s);
    EXPECT_TRUE(conditions().folder_unavailable) << "a link in the folder's place is no return";
    EXPECT_EQ(logged("Document Drop folder unavailable; its files are kept until it returns"), 1u);
    EXPECT_EQ(state_of(kept), FileState::Staged);
    EXPECT_FALSE(fs::is_empty(layout_.paths.staging_folder));
    EXPECT_EQ(watcher_->live_watches(), 0u);

    fs::remove(layout_.managed_folder);
    fs::rename(away, layout_.managed_folder);
    EXPECT_TRUE(advance_until([&] { return !conditions().folder_unavailable; }, 5s));
    EXPECT_EQ(logged("Document Drop folder available again"), 1u);
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    EXPECT_EQ(state_of(kept), FileState::Staged);
    const fs::path later = write("after the return.pdf", "other content");
    EXPECT_EQ(watcher_->report({later}), 1u);
    EXPECT_TRUE(advance_until([&] { return state_of(later) == FileState::Staged; }));
}

// A drop folder that is gone when the supervisor starts is not made again empty over the files that
// were in it: they would all be taken as withdrawn.
TEST_F(Supervisor, ADropFolderGoneAtStartIsWaitedForNotMadeAgainEmpty) {
    fs::create_directories(layout_.managed_folder);
    ASSERT_TRUE(start().has_value());
    const fs::path kept = write("kept.pdf");
    watcher_->report({kept});
    ASSERT_TRUE(advance_until([&] { return state_of(kept) == FileState::Staged; }));
    ASSERT_TRUE(runtime::stop_document_drop_supervisor(harness_.app()).has_value());

    const fs::path away = dir_.path() / "moved away";
    fs::rename(layout_.managed_folder, away);
    ASSERT_TRUE(start().has_value());
    EXPECT_TRUE(advance_until([&] { return conditions().folder_unavailable; }, 1s));
    EXPECT_FALSE(fs::exists(layout_.managed_folder));
    EXPECT_EQ(state_of(kept), FileState::Staged);
    fs::rename(away, layout_.managed_folder);
    EXPECT_TRUE(advance_until([&] { return !conditions().folder_unavailable; }, 5s));
    EXPECT_EQ(state_of(kept), FileState::Staged);
}

// A full disk is said once (log and conditions) and tried again every two seconds, so the file dropped
// meanwhile is taken in as soon as there is room, long before the minute's scan.
TEST_F(Supervisor, AFullDiskIsToldAndWhatCameMeanwhileIsTakenInWhenThereIsRoom) {
    const int idle = clock_->sleepers();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    ASSERT_TRUE(clock_->wait_for_sleepers(idle + 1));
    files_->fail(lib::platform::FsOperation::CreateFolders, layout_.paths.staging_folder,
                 lib::platform::FsError::no_space());
    const fs::path file = write("while full.pdf");
    watcher_->report({file});
    ASSERT_TRUE(advance_until([&] { return conditions().disk_full; }));
    EXPECT_EQ(logged("Document Drop cannot take files in: the disk is full"), 1u);
    EXPECT_EQ(state_of(file), FileState::Stabilizing);
    for (int i = 0; i < 8; ++i) advance(1s);  // tried again, still full: said once
    EXPECT_EQ(logged("Document Drop cannot take files in: the disk is full"), 1u);
    EXPECT_EQ(state_of(file), FileState::Stabilizing);

    files_->clear_faults();
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }, 8s));
    EXPECT_TRUE(eventually([&] { return !conditions().disk_full; }));
    EXPECT_EQ(logged("Document Drop has room again"), 1u);
}

// The first scan failing (here the drop folder cannot be listed) is no failed start: the supervisor
// runs, watches, says why, and tries again soon, so the folder is not left unwatched for the run.
TEST_F(Supervisor, AFirstScanThatFailsLeavesTheSupervisorRunningAndIsTriedAgain) {
    fs::create_directories(layout_.managed_folder);
    const fs::path file = write("before the start.pdf");
    files_->fail(lib::platform::FsOperation::List, layout_.managed_folder,
                 lib::platform::FsError::other("device not ready"));
    ASSERT_TRUE(start().has_value());
    EXPECT_TRUE(log_->wait_for([](const auto& e) { return e.field("code").find("pass_failed") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    files_->clear_faults();
    EXPECT_TRUE(advance_until([&] { return state_of(file) == FileState::Staged; }, 15s));
}

// What the scan leaves out is told with why: a name that is not text, a folder past the depth the
// intake goes to, a name that hides the file. The log says how many, never which.
TEST_F(Supervisor, FilesLeftOutAreToldWithWhyAndOnlyCountedInTheLog) {
    fs::create_directories(layout_.managed_folder);
    write(".hidden return.pdf");
    write(std::string("bad\xff name.pdf"));
    fs::path deep = layout_.managed_folder;
    std::string deep_text;
    for (int i = 1; i <= 33; ++i) {
        deep /= "d" + std::to_string(i);
        deep_text += (deep_text.empty() ? "" : "/") + ("d" + std::to_string(i));
    }
    fs::create_directories(deep);
    std::ofstream(deep / "deep.pdf") << "content";

    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(eventually([&] { return conditions().skipped.total == 3u; }));
    std::vector<runtime::SkippedEntry> expected{
        {".hidden return.pdf", runtime::SkipReason::HiddenName},
        {"bad\xef\xbf\xbd name.pdf", runtime::SkipReason::InvalidName},
        {deep_text, runtime::SkipReason::TooDeep},
    };
    auto found = conditions().skipped.entries;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(found, expected);
    // The scan at start waits for no file here: the test's thread moves the clock only once it returns.
    const fs::path taken = write("taken.pdf");
    watcher_->report({taken});
    EXPECT_TRUE(advance_until([&] { return state_of(taken) == FileState::Staged; }));
    const auto lines = log_->with_message("Document Drop left files out");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].field("count"), "3");
    for (const auto& line : log_->events()) {
        for (const auto& field : line.fields)
            EXPECT_EQ(field.value.find("hidden return"), std::string::npos) << "a file's name reached the log";
    }
}

}  // namespace

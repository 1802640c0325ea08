// The presence watcher on a scripted watcher and a ManualClock, with nobody signed in: what it counts,
// when it prompts, what it leaves alone, and how it starts, stops and recovers.
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "auth_storage.hpp"
#include "document_drop/runtime/presence_watcher.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "platform/fswatch.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"

namespace presence_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
using lib::platform::Json;
using lumenook::common::ManualClock;

constexpr const char* kPresenceDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";

class Presence : public ::testing::Test {
protected:
    Presence() {
        harness_.app().manage(credentials_);
        harness_.app().manage(state_);
        fs::create_directories(home_.path() / "local");
        database_ = open_migrated(home_.path() / "local");
        harness_.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
            dd::db::DocumentDropPersistenceState{database_, std::nullopt}));
        (*harness_.app().desktop().open_store("auth.dat"))->set("device_id", kPresenceDevice);
        set_monitoring(true);
        fs::create_directories(drop_);
    }
    ~Presence() override {
        (void)runtime::stop_presence_watcher(harness_.app());
        lib::logging::set_sink(nullptr);
    }

    void set_monitoring(bool on) {
        execute_sql(**database_->lock(), std::string("INSERT OR REPLACE INTO account_device_preferences (account_id, "
                                              "business_id, device_id, monitoring_enabled, updated_at) VALUES "
                                              "('other', 'biz', '") + kPresenceDevice + "', " + (on ? "1" : "0") +
                                      ", '1')");
    }
    fs::path write(const std::string& name) {
        std::ofstream(drop_ / name) << "content";
        return drop_ / name;
    }
    std::uint32_t counted() {
        return harness_.state().document_drop_window_state->read(
            [](const lib::state::DocumentDropWindowState& s) { return s.tray_snapshot.pending_unclaimed_arrival_count; });
    }
    // The counts of the sign-in prompts shown so far, in order.
    std::vector<std::uint32_t> prompts() {
        std::vector<std::uint32_t> out;
        for (const auto& e : harness_.desktop().events())
            if (e.event == "document-drop://window-target" && e.payload["target"]["kind"] == "login_prompt")
                out.push_back(e.payload["target"]["pendingArrivalCount"].get<std::uint32_t>());
        return out;
    }
    void advance(lumenook::common::Duration d) {
        std::this_thread::sleep_for(5ms);
        clock_->advance(d);
        std::this_thread::sleep_for(5ms);
    }
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }
    // Reports the paths and lets the burst settle.
    void report(std::vector<fs::path> paths) {
        ASSERT_EQ(watcher_->report(std::move(paths)), 1u);
        advance(100ms);
        advance(300ms);
    }

    TempDir home_;
    lib::test_support::ScopedEnv profile_{"USERPROFILE", (home_.path() / "profile").c_str()};
    lib::test_support::ScopedEnv local_{"LOCALAPPDATA", (home_.path() / "local").c_str()};
    fs::path drop_ = home_.path() / "profile" / "Lumenook Drop";
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<lib::platform::ScriptedFolderWatcher> watcher_ =
        std::make_shared<lib::platform::ScriptedFolderWatcher>();
    std::shared_ptr<runtime::DocumentDropRuntimeState> state_ =
        std::make_shared<runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(), watcher_);
    std::shared_ptr<lib::auth_storage::AuthCredentialStorage> credentials_ =
        std::make_shared<lib::auth_storage::AuthCredentialStorage>(std::make_shared<lib::platform::MemoryCredentials>());
    lib::testing::AppHarness harness_{[this] {
        lib::testing::AppHarnessOptions options;
        options.clock = clock_;
        return options;
    }()};
    dd::db::DocumentDropConnection database_;
    std::shared_ptr<lib::testing::LogCapture> log_ = lib::testing::LogCapture::install();
};

TEST_F(Presence, ASignedOutDropIsCountedAndPromptsOnlyForANewPath) {
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    EXPECT_EQ(log_->with_message("Document Drop presence watcher started (logged out)").size(), 1u);

    const fs::path first = write("w2.pdf");
    report({first, first, first});
    ASSERT_TRUE(eventually([&] { return prompts().size() == 1u; }));
    EXPECT_EQ(counted(), 1u);
    EXPECT_EQ(prompts(), std::vector<std::uint32_t>{1});

    // The same path again raises nothing; after a dismiss only a further new file prompts, with the total.
    report({first});
    ASSERT_TRUE(harness_.call("dismiss_document_drop_login_prompt").ok);
    report({first});
    const fs::path second = write("1099.pdf");
    report({second});
    ASSERT_TRUE(eventually([&] { return prompts().size() == 2u; }));
    EXPECT_EQ(prompts(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(counted(), 2u);

    // Names the drop folder never takes are not arrivals, whoever reports them.
    report({write("statement.pdf.crdownload"), write(".hidden.pdf"), write("~lock.pdf")});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(prompts().size(), 2u);
    EXPECT_EQ(counted(), 2u);

    // A file that goes away leaves the count, without a prompt.
    fs::remove(first);
    report({first});
    ASSERT_TRUE(eventually([&] { return counted() == 1u; }));
    EXPECT_EQ(prompts().size(), 2u);
}

TEST_F(Presence, FilesSomeTenantHoldsAreNotCountedButAReleasedClaimIs) {
    const fs::path staged = write("staged.pdf");
    const fs::path claimed = write("claimed.pdf");
    const fs::path released = write("released.pdf");
    {
        auto guard = database_->lock();
        execute_sql(**guard, "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, "
                      "business_id, device_id, lifecycle_state, destination_mode, display_sequence, created_at, "
                      "updated_at) VALUES ('b', 'b', 'b', 'x', 'y', 'z', 'collecting', 'unassigned', 1, '1', '1')");
        execute_sql(**guard, "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, "
                      "device_id, file_state, source_path, created_at, updated_at) VALUES ('f', 'b', 'x', 'y', 'z', "
                      "'staged', '" + runtime::normalize_path_separators(staged) + "', '1', '1')");
        for (const auto& [path, state] : {std::pair{claimed, "active"}, std::pair{released, "released"}})
            execute_sql(**guard, "INSERT INTO inbox_source_claims (normalized_source_path, account_id, business_id, "
                          "device_id, claim_state, claimed_at) VALUES ('" + runtime::normalize_path_separators(path) +
                              "', 'x', 'y', 'z', '" + state + "', '1')");
    }
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());  // its first scan counts
    EXPECT_EQ(counted(), 1u);
    ASSERT_TRUE(eventually([&] { return prompts() == std::vector<std::uint32_t>{1}; }));
    const auto sets = harness_.state().document_drop_window_state->read(
        [](const lib::state::DocumentDropWindowState& s) { return s.signed_out_arrivals; });
    EXPECT_EQ(sets, std::set<std::string>{runtime::normalize_path_separators(released)});
}

TEST_F(Presence, WithATenantSignedInItOnlyStopsAndPublishesNothing) {
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    ASSERT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    ASSERT_TRUE(lib::auth_storage::save_credentials(
                    *credentials_, {"access", "refresh", "u1", "b1", "acme", "Acme Tax", "a@x.test", 1})
                    .has_value());
    const auto published = harness_.desktop().events().size();
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    EXPECT_EQ(watcher_->live_watches(), 0u);
    EXPECT_EQ(harness_.desktop().events().size(), published);
}

TEST_F(Presence, WithMonitoringOffEverywhereNoWatcherRunsAndTheTraySaysDisabled) {
    set_monitoring(false);
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    EXPECT_EQ(watcher_->attempts(), 0u);
    const auto snapshot = harness_.state().document_drop_window_state->read(
        [](const lib::state::DocumentDropWindowState& s) { return s.tray_snapshot; });
    EXPECT_EQ(snapshot.monitoring, lib::state::TrayMonitoringState::Disabled);
    EXPECT_FALSE(snapshot.enabled);
    EXPECT_TRUE(snapshot.active_tenant && snapshot.active_tenant->signed_out);
}

TEST_F(Presence, ABlindWatcherIsTriedAgainAtEveryTickAndTheRescanStillCounts) {
    fs::remove_all(drop_);
    watcher_->fail_watches(2);
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    EXPECT_TRUE(log_->wait_for([](const auto& e) { return e.field("code") == "presence_watcher_start_failed"; }));
    fs::create_directories(drop_);
    write("late.pdf");
    // The first tick comes at once: its rebuild fails too. The next one rebuilds, and a scan counts
    // what the blind watcher could not report.
    ASSERT_TRUE(eventually([&] { return watcher_->attempts() == 2u; }));
    EXPECT_EQ(watcher_->live_watches(), 0u);
    advance(60s);
    EXPECT_TRUE(eventually([&] { return counted() == 1u; }));
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
}

TEST_F(Presence, StartingTwiceRunsOneWatcherAndAStopEndsIt) {
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    ASSERT_TRUE(runtime::start_presence_watcher(harness_.app()).has_value());
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 1u; }));
    EXPECT_EQ(watcher_->attempts(), 1u);
    ASSERT_TRUE(runtime::stop_presence_watcher(harness_.app()).has_value());
    EXPECT_TRUE(eventually([&] { return watcher_->live_watches() == 0u; }));
    auto slot = state_->presence_watcher_slot.lock();
    ASSERT_TRUE(slot.has_value());
    EXPECT_FALSE((*slot)->task.has_value());
}

}  // namespace presence_test

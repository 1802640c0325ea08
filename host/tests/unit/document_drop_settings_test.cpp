// The Document Drop settings and monitoring commands on a headless host: enable (folder, Quick Access
// pin, preferences, start at sign-in, supervisor) with its failure paths, disable with another account
// of the device still watching, pause and resume from the command and the tray, the settings reply;
// and the Quick Access walk on the simulated Shell with a failure at every step.
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "auth_storage.hpp"
#include "commands/page_fetch.hpp"
#include "document_drop/quick_access.hpp"
#include "document_drop/runtime/monitoring.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/workflow/staged_copy.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "platform/file_system_faults.hpp"
#include "platform/fswatch.hpp"
#include "platform/simulated_shell.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"
#include "tray.hpp"

namespace settings_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
using lib::platform::Json;
using lib::platform::SimulatedShell;
using Outcome = lib::document_drop::QuickAccessPinOutcome;

const char* kDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

class SettingsHost : public ::testing::Test {
protected:
    SettingsHost() {
        app().manage(credentials_);
        app().manage(state_);
        app().manage<lib::platform::ShellAutomation>(shell_);
        const auto paths = dd::db::resolve_document_drop_paths();
        fs::create_directories(paths->drop_data_root);
        database_ = open_migrated(paths->drop_data_root);
        app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
            dd::db::DocumentDropPersistenceState{database_, std::nullopt}));
    }
    ~SettingsHost() override {
        (void)runtime::stop_document_drop_supervisor(app());
        lib::logging::set_sink(nullptr);
    }

    lib::AppHandle& app() { return harness_.app(); }
    void sign_in(const std::string& account = "u1") {
        ASSERT_TRUE(lib::auth_storage::save_credentials(
                        *credentials_, {"access", "refresh", account, "b1", "acme", "Acme Tax", "a@x.test", 1})
                        .has_value());
        (*app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
    }
    lib::platform::headless::InvokeAnswer call(const std::string& command, Json args = Json::object()) {
        return harness_.call(command, std::move(args));
    }
    static std::string message(const lib::platform::headless::InvokeAnswer& answer) {
        if (answer.ok) return "<ok>";
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.value("message", "");
    }
    std::int64_t number(const std::string& sql) {
        auto guard = database_->lock();
        return query_int(**guard, sql);
    }
    std::optional<std::string> text(const std::string& sql) {
        auto guard = database_->lock();
        return query_text(**guard, sql);
    }
    void exec(const std::string& sql) {
        auto guard = database_->lock();
        execute_sql(**guard, sql);
    }
    bool supervisor_running() {
        auto slot = state_->supervisor_slot.lock();
        return slot && (*slot)->task.has_value();
    }
    // The tray menu's Document Drop status line as the menu shows it now.
    std::string status_line() {
        harness_.desktop().sync();
        const auto tray = harness_.desktop().tray("main");
        for (const auto& item : tray->menu_history.back())
            if (item.id == "document_drop_status") return item.label;
        return "<none>";
    }
    std::size_t tray_state_events() {
        std::size_t n = 0;
        for (const auto& e : harness_.desktop().events_for("main"))
            if (e.event == "document-drop://tray-state") ++n;
        return n;
    }
    std::size_t logged_code(const std::string& code) {
        return log_->matching([&](const auto& e) { return e.field("code") == code; }).size();
    }
    fs::path drop_folder() const { return dir_.path() / "profile" / "Lumenook Drop"; }

    TempDir dir_;
    ScopedEnv profile_{"USERPROFILE", (dir_.path() / "profile").c_str()};
    ScopedEnv local_{"LOCALAPPDATA", (dir_.path() / "local").c_str()};
    lib::testing::AppHarness harness_;
    std::shared_ptr<lib::auth_storage::AuthCredentialStorage> credentials_ =
        std::make_shared<lib::auth_storage::AuthCredentialStorage>(std::make_shared<lib::platform::MemoryCredentials>());
    std::shared_ptr<lib::platform::FaultyFileSystem> files_ = std::make_shared<lib::platform::FaultyFileSystem>();
    std::shared_ptr<runtime::DocumentDropRuntimeState> state_ = std::make_shared<runtime::DocumentDropRuntimeState>(
        files_, std::make_shared<lib::platform::ScriptedFolderWatcher>());
    std::shared_ptr<SimulatedShell> shell_ = std::make_shared<SimulatedShell>();
    dd::db::DocumentDropConnection database_;
    std::shared_ptr<lib::testing::LogCapture> log_ = lib::testing::LogCapture::install();
};

TEST_F(SettingsHost, EnableStoresPinsStartsAndASecondEnableFindsThePin) {
    sign_in();
    // enableAutostart left out counts as true.
    auto enabled = call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "remove_after_handoff"}}}});
    ASSERT_TRUE(enabled.ok) << message(enabled);
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences"), 1);
    EXPECT_EQ(text("SELECT retention_preference FROM account_device_preferences"), "remove_after_handoff");
    EXPECT_TRUE(harness_.desktop().autostart());
    EXPECT_TRUE(supervisor_running());
    EXPECT_TRUE(fs::is_directory(drop_folder()));
    EXPECT_EQ(shell_->quick_access_paths(), std::vector<std::string>{fs::canonical(drop_folder()).string()});
    EXPECT_EQ(logged_code("quick_access_pinned"), 1u);
    EXPECT_EQ(log_->with_message("Document Drop monitoring enabled").size(), 1u);

    auto again = call("enable_document_drop_monitoring",
                      {{"request", {{"retentionPreference", "keep_local"}, {"enableAutostart", true}}}});
    ASSERT_TRUE(again.ok) << message(again);
    EXPECT_EQ(logged_code("quick_access_already_pinned"), 1u);
    EXPECT_EQ(shell_->quick_access_paths().size(), 1u);
    EXPECT_EQ(log_->with_message("Document Drop supervisor already running").size(), 1u);
    EXPECT_EQ(shell_->apartments_entered(), shell_->apartments_left());
    EXPECT_FALSE(shell_->apartment_threads().count(std::this_thread::get_id()));

    auto settings = call("get_document_drop_settings");
    ASSERT_TRUE(settings.ok) << message(settings);
    const auto& s = settings.value;
    std::vector<std::string> keys;
    for (const auto& [key, _] : s.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"monitoringEnabled", "monitoringPaused", "retentionPreference",
                                              "managedFolderPath", "autostartEnabled", "featureAvailable",
                                              "activeTenant"}));
    EXPECT_EQ(s["monitoringEnabled"], true);
    EXPECT_EQ(s["retentionPreference"], "keep_local");
    EXPECT_EQ(s["managedFolderPath"], drop_folder().string());
    EXPECT_EQ(s["autostartEnabled"], true);
    EXPECT_EQ(s["activeTenant"]["accountId"], "u1");
    EXPECT_EQ(s["activeTenant"]["signedOut"], false);
}

TEST_F(SettingsHost, AFailedAutostartTakesMonitoringBackAndKeepsTheRetention) {
    sign_in();
    harness_.desktop().fail_next_window_op("autostart", "enable", "access denied");
    auto enabled = call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "remove_after_handoff"}}}});
    EXPECT_EQ(message(enabled), "Unable to enable Lumenook Desktop autostart");
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences"), 0);
    EXPECT_EQ(text("SELECT retention_preference FROM account_device_preferences"), "remove_after_handoff");
    EXPECT_FALSE(supervisor_running());
    const auto warned = log_->matching([](const auto& e) { return e.field("code") == "autostart_enable_failed"; });
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].field("err"), "access denied");
    EXPECT_EQ(shell_->quick_access_paths().size(), 1u) << "the folder and its pin stay";
}

TEST_F(SettingsHost, WithoutAutostartTheAggregateSwitchesItOn) {
    sign_in();
    auto enabled = call("enable_document_drop_monitoring",
                        {{"request", {{"retentionPreference", "keep_local"}, {"enableAutostart", false}}}});
    ASSERT_TRUE(enabled.ok) << message(enabled);
    EXPECT_TRUE(harness_.desktop().autostart());
}

TEST_F(SettingsHost, EnableSignedOutCreatesAndPinsTheFolderThenFailsStoringNothing) {
    auto enabled = call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}});
    EXPECT_EQ(message(enabled), "Not authenticated");
    EXPECT_TRUE(fs::is_directory(drop_folder()));
    EXPECT_EQ(shell_->quick_access_paths().size(), 1u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM account_device_preferences"), 0);
}

TEST_F(SettingsHost, AFailedSupervisorStartTakesMonitoringBackAndAutostartFollowsTheOtherAccounts) {
    sign_in();
    exec(std::string("INSERT INTO account_device_preferences (account_id, business_id, device_id, monitoring_enabled, "
                     "updated_at) VALUES ('other', 'b2', '") + kDevice + "', 1, '0')");
    try {
        auto slot = state_->supervisor_slot.lock();
        throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
    auto enabled = call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}});
    EXPECT_EQ(message(enabled), "Document Drop runtime lock poisoned");
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences WHERE account_id = 'u1'"), 0);
    EXPECT_TRUE(harness_.desktop().autostart()) << "the other account still watches";
    EXPECT_EQ(logged_code("supervisor_start_failed"), 1u);
}

// A supervisor that started is kept when only the announcement of its first scan fails: monitoring
// stays on and watched, and the command answers that failure.
TEST_F(SettingsHost, AFailedFirstAnnouncementKeepsMonitoringOnAndIsAnswered) {
    sign_in();
    fs::create_directories(drop_folder());
    std::ofstream(drop_folder() / "waiting.pdf", std::ios::binary) << "%PDF-1.4 waiting";
    harness_.desktop().fail_next_build("document-drop", "no windows today");
    auto enabled = call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}});
    EXPECT_NE(message(enabled).find("no windows today"), std::string::npos) << message(enabled);
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences WHERE account_id = 'u1'"), 1);
    EXPECT_TRUE(supervisor_running());
    EXPECT_EQ(logged_code("supervisor_start_failed"), 0u);
    EXPECT_EQ(log_->with_message("Document Drop monitoring enabled").size(), 1u);
}

TEST_F(SettingsHost, DisablingOneOfTwoAccountsKeepsAutostartAndTheLastOneSwitchesItOff) {
    sign_in();
    ASSERT_TRUE(call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}}).ok);
    exec(std::string("INSERT INTO account_device_preferences (account_id, business_id, device_id, monitoring_enabled, "
                     "updated_at) VALUES ('other', 'b2', '") + kDevice + "', 1, '0')");
    // Off beforehand, so the detached aggregate is seen to run: it switches start at sign-in on again.
    ASSERT_TRUE(app().desktop().set_autostart(false));
    auto disabled = call("disable_document_drop_monitoring", {{"request", Json::object()}});
    ASSERT_TRUE(disabled.ok) << message(disabled);
    EXPECT_FALSE(supervisor_running());
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences WHERE account_id = 'u1'"), 0);
    EXPECT_EQ(text("SELECT retention_preference FROM account_device_preferences WHERE account_id = 'u1'"), "keep_local");
    EXPECT_TRUE(eventually([&] { return harness_.desktop().autostart(); }));

    exec("UPDATE account_device_preferences SET monitoring_enabled = 0 WHERE account_id = 'other'");
    ASSERT_TRUE(call("disable_document_drop_monitoring", {{"request", Json::object()}}).ok);
    EXPECT_TRUE(eventually([&] { return !harness_.desktop().autostart(); }));
}

TEST_F(SettingsHost, DisableSignedOutStopsTheSupervisorAndFailsLeavingThePreference) {
    auto disabled = call("disable_document_drop_monitoring", {{"request", {{"ignored", 1}}}});
    EXPECT_EQ(message(disabled), "Not authenticated");
    EXPECT_EQ(number("SELECT COUNT(*) FROM account_device_preferences"), 0);
}

TEST_F(SettingsHost, PauseAndResumeFromTheCommandAndTheTrayChangeTheMenuWithoutATrayStateEvent) {
    sign_in();
    ASSERT_TRUE(lib::tray::build_tray(app()));
    ASSERT_TRUE(call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}}).ok);
    harness_.desktop().sync();
    const auto events_before = tray_state_events();
    EXPECT_EQ(status_line(), "Watching Lumenook Drop");

    ASSERT_TRUE(call("set_document_drop_monitoring_paused", {{"paused", true}}).ok);
    EXPECT_EQ(status_line(), "Monitoring paused");
    EXPECT_TRUE(runtime::is_monitoring_paused(*state_->monitoring_paused_flag));
    EXPECT_EQ(number("SELECT monitoring_paused FROM account_device_preferences"), 1);
    EXPECT_EQ(log_->with_message("Document Drop monitoring paused").size(), 1u);
    EXPECT_EQ(log_->with_message("set_document_drop_monitoring_paused").at(0).field("paused"), "true");

    harness_.desktop().click_tray_menu("document_drop_resume");
    EXPECT_EQ(status_line(), "Watching Lumenook Drop");
    EXPECT_EQ(number("SELECT monitoring_paused FROM account_device_preferences"), 0);
    harness_.desktop().click_tray_menu("document_drop_pause");
    EXPECT_EQ(status_line(), "Monitoring paused");
    EXPECT_EQ(number("SELECT monitoring_paused FROM account_device_preferences"), 1);
    EXPECT_EQ(tray_state_events(), events_before);
}

// What a pause or resume could not store does not happen: the command answers why, and neither the
// flag the supervisor reads nor the tray changes.
TEST_F(SettingsHost, APauseOrResumeThatIsNotStoredChangesNeitherTheFlagNorTheTray) {
    sign_in();
    ASSERT_TRUE(lib::tray::build_tray(app()));
    ASSERT_TRUE(call("enable_document_drop_monitoring", {{"request", {{"retentionPreference", "keep_local"}}}}).ok);
    struct Case {
        bool paused_before;
        bool from_tray;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << (c.paused_before ? "resume" : "pause") << (c.from_tray ? " from the tray" : " by command"));
        exec("DROP TRIGGER IF EXISTS refuse_insert");
        exec("DROP TRIGGER IF EXISTS refuse_update");
        ASSERT_TRUE(call("set_document_drop_monitoring_paused", {{"paused", c.paused_before}}).ok);
        const std::string shown = status_line();
        EXPECT_EQ(shown, c.paused_before ? "Monitoring paused" : "Watching Lumenook Drop");
        exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON account_device_preferences BEGIN SELECT RAISE(ABORT, 'refused'); END");
        exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON account_device_preferences BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const auto logged_before = log_->with_message(c.paused_before ? "Document Drop monitoring resumed"
                                                                      : "Document Drop monitoring paused")
                                       .size();
        const auto warned_before = log_->with_message("Tray: monitoring pause not stored").size();

        if (c.from_tray) {
            harness_.desktop().click_tray_menu(c.paused_before ? "document_drop_resume" : "document_drop_pause");
            harness_.desktop().sync();
            EXPECT_EQ(log_->with_message("Tray: monitoring pause not stored").size(), warned_before + 1);
        } else {
            const auto answer = call("set_document_drop_monitoring_paused", {{"paused", !c.paused_before}});
            EXPECT_NE(message(answer).find("refused"), std::string::npos) << message(answer);
        }
        EXPECT_EQ(status_line(), shown);
        EXPECT_EQ(runtime::is_monitoring_paused(*state_->monitoring_paused_flag), c.paused_before);
        EXPECT_EQ(number("SELECT monitoring_paused FROM account_device_preferences"), c.paused_before ? 1 : 0);
        EXPECT_EQ(log_->with_message(c.paused_before ? "Document Drop monitoring resumed" : "Document Drop monitoring paused")
                      .size(),
                  logged_before);
    }
}

TEST_F(SettingsHost, PauseSignedOutIsRefusedAndSettingsOfANewTenantHoldTheDefaults) {
    EXPECT_EQ(message(call("set_document_drop_monitoring_paused", {{"paused", true}})), "Not authenticated");
    EXPECT_FALSE(runtime::is_monitoring_paused(*state_->monitoring_paused_flag));
    EXPECT_EQ(number("SELECT COUNT(*) FROM account_device_preferences"), 0);

    sign_in();
    auto settings = call("get_document_drop_settings");
    ASSERT_TRUE(settings.ok) << message(settings);
    EXPECT_EQ(settings.value["monitoringEnabled"], false);
    EXPECT_EQ(settings.value["monitoringPaused"], false);
    EXPECT_EQ(settings.value["retentionPreference"], "keep_local");
    EXPECT_EQ(settings.value["featureAvailable"], true);
    EXPECT_EQ(settings.value["activeTenant"]["parked"], false);

    ASSERT_TRUE(call("set_document_drop_retention_preference", {{"request", {{"preference", "remove_after_handoff"}}}}).ok);
    EXPECT_EQ(text("SELECT retention_preference FROM account_device_preferences"), "remove_after_handoff");
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences"), 0);
    const auto refused = call("set_document_drop_retention_preference", {{"request", {{"preference", "forever"}}}});
    EXPECT_TRUE(message(refused).find("unknown variant `forever`") != std::string::npos) << message(refused);
}

TEST_F(SettingsHost, TheAggregateWithoutADeviceIdChangesNothingAndWithAFailedCountSwitchesOff) {
    ASSERT_TRUE(app().desktop().set_autostart(true));
    ASSERT_TRUE(runtime::sync_autostart_with_monitoring(app()));
    EXPECT_TRUE(harness_.desktop().autostart()) << "no device id: nothing to follow";

    sign_in();
    exec("DROP TABLE account_device_preferences");
    ASSERT_TRUE(runtime::sync_autostart_with_monitoring(app()));
    EXPECT_FALSE(harness_.desktop().autostart());
}

// ---- the staged copy's preview and the folder commands ----

class PreviewHost : public SettingsHost {
protected:
    PreviewHost() {
        sign_in();
        exec("INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
             "device_id, lifecycle_state, destination_mode, created_at, updated_at, display_sequence) VALUES ('" +
             batch_ + "', '" + dd::random_uuid().to_string() + "', '" + dd::random_uuid().to_string() + "', 'u1', 'b1', '" +
             kDevice + "', 'collecting', 'unassigned', '1', '1', 1)");
    }
    fs::path staging_folder() const { return dd::db::resolve_document_drop_paths()->staging_folder; }
    // A staged copy of `size` bytes named `name` in the staging folder.
    fs::path write_copy(const std::string& name, std::size_t size) {
        const auto path = staging_folder() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    // A file record of the batch with the given staging path (none: NULL) and state.
    std::string add_file(const std::optional<std::string>& staging, const std::string& state = "staged",
                         const std::string& source = "C:\\Users\\Pat\\a.pdf",
                         const std::optional<std::string>& mime = std::string("application/pdf")) {
        const auto id = dd::random_uuid().to_string();
        auto guard = database_->lock();
        auto insert = (*guard)->prepare(
            "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, "
            "file_state, source_path, staging_path, mime_type, checksum_sha256, size_bytes, created_at, updated_at) "
            "VALUES (?1, ?2, 'u1', 'b1', ?3, ?4, ?5, ?6, ?7, 'abc', 1, '1', '1')");
        EXPECT_TRUE(insert->bind_all(id, batch_, std::string(kDevice), state, source, staging, mime).run().has_value());
        return id;
    }
    lib::platform::headless::InvokeAnswer preview(const std::string& file) {
        return call("read_document_drop_preview_file", {{"query", {{"logicalDocumentId", file}}}});
    }

    std::string batch_ = dd::random_uuid().to_string();
};

TEST_F(PreviewHost, RefusalsReachThePageThroughTheDatabaseLayer) {
    fs::create_directories(staging_folder());
    const auto outside = dir_.path() / "elsewhere.pdf";
    std::ofstream(outside) << "secret";
    const auto link = staging_folder() / "link.pdf";
    fs::create_symlink(outside, link);
    const auto deleted = write_copy("gone.pdf", 3);
    const auto deleted_id = add_file(deleted.string());
    fs::remove(deleted);
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"needs attention", add_file(write_copy("n.pdf", 3).string(), "needs_attention"),
         "database I/O error: preview not available for file state"},
        {"deleted copy", deleted_id, "database I/O error: file not found"},
        {"no staging path", add_file(std::nullopt), "database I/O error: staging path missing"},
        {"outside", add_file(outside.string()), "database I/O error: staging path outside allowed directory"},
        {"through ..", add_file((staging_folder() / fs::relative(outside, staging_folder())).string()),
         "database I/O error: staging path outside allowed directory"},
        {"through a link", add_file(link.string()), "database I/O error: staging path outside allowed directory"},
        {"unknown file", dd::random_uuid().to_string(), "database I/O error: file not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(preview(c.file)), c.message) << c.name;
        EXPECT_EQ(message(call("open_document_drop_file_externally", {{"query", {{"logicalDocumentId", c.file}}}})),
                  c.message)
            << c.name;
    }
    EXPECT_TRUE(harness_.desktop().opened().empty());
    EXPECT_TRUE(message(preview("not-a-uuid")).starts_with("invalid args `query` for command `read_document_drop_preview_file`"));
}

TEST_F(PreviewHost, TheLimitIsThirtyMebibytesAndTheExternalOpenHasNone) {
    fs::create_directories(staging_folder());
    const auto limit = static_cast<std::size_t>(dd::workflow::kPreviewSizeLimit);
    const auto exact = add_file(write_copy("exact.bin", limit).string());
    const auto over = add_file(write_copy("over.bin", limit + 1).string());
    auto whole = preview(exact);
    ASSERT_TRUE(whole.ok) << message(whole);
    EXPECT_EQ(whole.value["bytes"].get_binary().size(), limit);
    EXPECT_EQ(message(preview(over)), "database I/O error: file too large");
    ASSERT_TRUE(call("open_document_drop_file_externally", {{"query", {{"logicalDocumentId", over}}}}).ok);
    EXPECT_EQ(harness_.desktop().opened(), std::vector<std::string>{fs::canonical(staging_folder() / "over.bin").string()});
}

TEST_F(PreviewHost, TheReplyNamesTheSourceAndLeavesOutAMissingMimeType) {
    fs::create_directories(staging_folder());
    const auto empty = add_file(write_copy("staged-1.pdf", 0).string(), "duplicate_warning", "/Users/pat/a.pdf", std::nullopt);
    auto reply = preview(empty);
    ASSERT_TRUE(reply.ok) << message(reply);
    EXPECT_EQ(lib::platform::json_wire_text(reply.value), R"({"displayName":"a.pdf","bytes":[]})");

    const auto unnamed = add_file(write_copy("staged-2.pdf", 3).string(), "staged", "");
    reply = preview(unnamed);
    ASSERT_TRUE(reply.ok) << message(reply);
    EXPECT_EQ(lib::platform::json_wire_text(reply.value),
              R"({"displayName":"staged-2.pdf","mimeType":"application/pdf","bytes":[120,120,120]})");
}

TEST_F(PreviewHost, OtherCommandsRunWhileAPreviewReadsAndALinkSwappedInAfterTheCheckIsRefused) {
    fs::create_directories(staging_folder());
    const auto copy = write_copy("big.bin", 1024);
    const auto file = add_file(copy.string());
    const auto canonical = fs::canonical(copy);
    std::future<lib::platform::headless::InvokeAnswer> during;
    bool settled = false;
    files_->before_next(lib::platform::FsOperation::Read, canonical, [&] {
        // The preview is reading: a command that needs the database lock is not held up by it.
        during = std::async(std::launch::async, [&] { return call("get_document_drop_settings"); });
        settled = during.wait_for(10s) == std::future_status::ready;
    });
    auto reply = preview(file);
    ASSERT_TRUE(reply.ok) << message(reply);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(during.get().ok);

    const auto outside = dir_.path() / "outside.bin";
    std::ofstream(outside) << "secret";
    files_->before_next(lib::platform::FsOperation::OpenRead, canonical, [&] {
        fs::remove(canonical);
        fs::create_symlink(outside, canonical);
    });
    EXPECT_EQ(message(preview(file)), "database I/O error: staging path outside allowed directory");
}

TEST_F(PreviewHost, TheFolderCommandsCreateAndOpenTheDropFolder) {
    harness_.desktop().fail_next_window_op("opener", "open_path", "folder missing");
    EXPECT_EQ(message(call("open_lumenook_drop_folder")), "folder missing");
    auto verified = call("verify_document_drop_managed_folder");
    ASSERT_TRUE(verified.ok) << message(verified);
    EXPECT_EQ(verified.value, drop_folder().string());
    EXPECT_TRUE(fs::is_directory(drop_folder()));
    EXPECT_TRUE(fs::is_directory(staging_folder()));
    EXPECT_TRUE(call("verify_document_drop_managed_folder").ok) << "existing folders are no error";
    ASSERT_TRUE(call("open_lumenook_drop_folder").ok);
    EXPECT_EQ(harness_.desktop().opened(), std::vector<std::string>{drop_folder().string()});
    EXPECT_TRUE(call("restore_document_drop_monitoring").ok);
    EXPECT_EQ(log_->with_message("Document Drop monitoring restore: persisted preference is disabled").size(), 1u);
}

// ---- the Quick Access walk ----

TEST(QuickAccessPin, TheWalkComparesNormalizedPathsAndPinsOtherwise) {
    const std::string folder = "C:\\Users\\Pat\\Lumenook Drop";
    struct Case {
        const char* name;
        std::vector<SimulatedShell::Entry> entries;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, Outcome::Pinned},
        {"letter case", {{"c:\\users\\pat\\LUMENOOK DROP"}}, Outcome::AlreadyPinned},
        {"forward slashes", {{"C:/Users/Pat/Lumenook Drop"}}, Outcome::AlreadyPinned},
        {"long path prefix", {{"\\\\?\\C:\\Users\\Pat\\Lumenook Drop"}}, Outcome::AlreadyPinned},
        {"trailing separator", {{"C:\\Users\\Pat\\Lumenook Drop\\"}}, Outcome::Pinned},
        {"unreadable entry skipped", {{"C:\\Users\\Pat\\Lumenook Drop", false}}, Outcome::Pinned},
        {"later entry", {{"C:\\Desktop"}, {"C:\\Users\\Pat\\Lumenook Drop"}}, Outcome::AlreadyPinned},
    };
    for (const auto& c : cases) {
        SimulatedShell shell;
        shell.set_quick_access(c.entries);
        EXPECT_EQ(lib::document_drop::pin_to_quick_access(shell, folder), c.expected) << c.name;
        EXPECT_EQ(shell.live_objects(), 0) << c.name;
        EXPECT_EQ(shell.apartments_left(), 1) << c.name;
        const std::vector<std::string> pins =
            c.expected == Outcome::Pinned ? std::vector<std::string>{"pintohome " + folder} : std::vector<std::string>{};
        EXPECT_EQ(shell.verbs_invoked(), pins) << c.name;
    }
}

TEST(QuickAccessPin, AFailureAtAnyStepIsFailedWithEverythingReleased) {
    using Step = SimulatedShell::Step;
    struct Case {
        const char* name;
        Step step;
        std::optional<std::int32_t> index;
    };
    const std::vector<Case> cases = {
        {"apartment", Step::InitializeApartment, {}}, {"shell", Step::CreateShell, {}},
        {"quick access", Step::OpenQuickAccess, {}},  {"items", Step::Items, {}},
        {"count", Step::Count, {}},                   {"second item", Step::Item, 1},
        {"folder", Step::OpenFolder, {}},             {"self", Step::Self, {}},
        {"verb", Step::InvokeVerb, {}},
    };
    for (const auto& c : cases) {
        SimulatedShell shell;
        shell.set_quick_access({{"C:\\Desktop"}, {"C:\\Downloads"}});
        shell.fail(c.step, c.index);
        EXPECT_EQ(lib::document_drop::pin_to_quick_access(shell, "C:\\Drop"), Outcome::Failed) << c.name;
        EXPECT_EQ(shell.live_objects(), 0) << c.name;
        EXPECT_EQ(shell.apartments_left(), c.step == Step::InitializeApartment ? 0 : 1) << c.name;
        EXPECT_EQ(shell.quick_access_paths().size(), 2u) << c.name;
    }
    SimulatedShell broken;
    broken.set_quick_access({{"C:\\Desktop"}});
    broken.answer_no_item_at(0);
    EXPECT_EQ(lib::document_drop::pin_to_quick_access(broken, "C:\\Drop"), Outcome::Failed) << "no item";
}

// The page's own fetch of a staged copy answers its bytes as they are, after the command's checks;
// whatever the command refuses, the fetch answers as not found (the page then asks the command why).
TEST_F(PreviewHost, ThePagesFetchOfAPreviewMakesTheCommandsChecks) {
    fs::create_directories(staging_folder());
    using Answer = lib::platform::PageFetchAnswer;
    const auto fetch = [&](const std::string& path, std::vector<std::pair<std::string, std::string>> query) {
        return lib::commands::answer_page_fetch(app(), {path, std::move(query)});
    };
    const auto staged = add_file(write_copy("staged.pdf", 3).string());
    const auto answer = fetch("/host/document-drop/preview", {{"id", staged}});
    ASSERT_EQ(answer.status, Answer::Status::Ok);
    EXPECT_EQ(answer.mime_type, "application/pdf");
    EXPECT_EQ(answer.body, std::vector<std::uint8_t>(3, 'x'));

    const auto outside = dir_.path() / "elsewhere.pdf";
    std::ofstream(outside) << "secret";
    const auto link = staging_folder() / "link.pdf";
    fs::create_symlink(outside, link);
    // Another tenant's staged file, its copy inside the staging folder.
    const auto foreign = dd::random_uuid().to_string();
    exec("INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, "
         "file_state, source_path, staging_path, created_at, updated_at) VALUES ('" + foreign + "', '" + batch_ +
         "', 'u2', 'b2', '" + std::string(kDevice) + "', 'staged', 'C:\\b.pdf', '" +
         write_copy("foreign.pdf", 3).string() + "', '1', '1')");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
    };
    const std::vector<Case> refused = {
        {"needs attention", "/host/document-drop/preview", {{"id", add_file(write_copy("n.pdf", 3).string(), "needs_attention")}}},
        {"outside", "/host/document-drop/preview", {{"id", add_file(outside.string())}}},
        {"through a link", "/host/document-drop/preview", {{"id", add_file(link.string())}}},
        {"another tenant's", "/host/document-drop/preview", {{"id", foreign}}},
        {"unknown file", "/host/document-drop/preview", {{"id", dd::random_uuid().to_string()}}},
        {"not an id", "/host/document-drop/preview", {{"id", "../staged.pdf"}}},
        {"two ids", "/host/document-drop/preview", {{"id", staged}, {"id", staged}}},
        {"no id", "/host/document-drop/preview", {}},
        {"another route", "/host/document-drop/previews", {{"id", staged}}},
    };
    for (const auto& c : refused) {
        const auto refusal = fetch(c.path, c.query);
        EXPECT_EQ(refusal.status, Answer::Status::NotFound) << c.name;
        EXPECT_TRUE(refusal.body.empty()) << c.name;
    }
}

}  // namespace settings_test

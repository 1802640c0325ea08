// Document Drop across sign-in, sign-out and a business switch, with the host's own commands, the
// stand-in back end's sign-in paths, the real folder watcher and a database under a temporary
// LOCALAPPDATA: a sign-in with monitoring on stages a dropped file, the sign-out releases what the
// tenant held, and a refresh naming another business hands the drop folder to that business.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>

#include "../unit/document_drop_test_support.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/presence_watcher.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/runtime/workers.hpp"
#include "lib.hpp"
#include "platform/credentials.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"
#include "support/test_account.hpp"

namespace lifecycle_session_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
namespace fake = lumenook::testing;
using dd::persistence::TenantScope;

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;

// Polls `done` every 20 ms of real time, at most `bound`: the watcher and the clock are real.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 10'000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class DocumentDropSession : public ::testing::Test {
protected:
    DocumentDropSession() {
        paths_->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend_, paths_);
        backend_.start();
        ::setenv("LUMENOOK_BACKEND_URL", backend_.base_url().c_str(), 1);
        auto& app = harness_.app();
        EXPECT_TRUE(lib::auth_storage::setup_auth_credentials(app, std::make_shared<lib::platform::MemoryCredentials>()));
        persistence_ = std::make_shared<dd::db::DocumentDropPersistenceState>(dd::db::open_document_drop_database());
        EXPECT_TRUE(persistence_->connection) << persistence_->failure_code.value_or("");
        app.manage(persistence_);
        app.manage(runtime_);
    }
    ~DocumentDropSession() override {
        auto& app = harness_.app();
        runtime::shutdown_document_drop_workers(*runtime_, app.clock());
        (void)runtime::stop_document_drop_supervisor(app);
        (void)runtime::stop_presence_watcher(app);
        backend_.stop();
        ::unsetenv("LUMENOOK_BACKEND_URL");
        lib::logging::set_sink(nullptr);
    }

    lib::AppHandle& app() { return harness_.app(); }
    void login() {
        auto answer = lib::commands::auth::desktop_login(app(), {kEmail, kPassword, std::nullopt});
        ASSERT_TRUE(answer.has_value()) << answer.error().display();
        ASSERT_EQ((*answer)["result"], "Authenticated");
    }
    std::size_t lifecycles_done() {
        return log_->with_message("Document Drop monitoring restore: persisted preference is disabled").size() +
               log_->with_message("Document Drop monitoring restored from persisted preference").size() +
               log_->with_message("Document Drop lifecycle after login failed").size() +
               log_->with_message("Document Drop lifecycle after refresh tenant change failed").size();
    }
    TenantScope tenant() { return runtime::resolve_tenant_scope(app()).value(); }
    // The database, locked until release_database().
    dd::db::Connection& database() {
        if (!guard_) guard_.emplace(*persistence_->connection->lock());
        return **guard_;
    }
    void release_database() { guard_.reset(); }
    std::int64_t number(const std::string& sql) {
        auto guard = persistence_->connection->lock();
        return query_int(**guard, sql);
    }
    void exec(const std::string& sql) {
        auto guard = persistence_->connection->lock();
        ASSERT_TRUE((*guard)->execute_batch(sql).has_value()) << sql;
    }
    std::optional<TenantScope> supervisor_tenant() {
        auto slot = runtime_->supervisor_slot.lock();
        if (!slot || !(*slot)->task || !(*slot)->context) return std::nullopt;
        return (*slot)->context->tenant;
    }
    bool presence_watcher_running() {
        auto slot = runtime_->presence_watcher_slot.lock();
        return slot && (*slot)->task.has_value();
    }
    fs::path drop_folder() { return dir_.path() / "profile" / "Lumenook Drop"; }
    std::string tenant_where(const TenantScope& scope) {
        return "account_id = '" + scope.account_id + "' AND business_id = '" + scope.business_id + "'";
    }

    TempDir dir_;
    ScopedEnv profile_{"USERPROFILE", (dir_.path() / "profile").c_str()};
    ScopedEnv local_{"LOCALAPPDATA", (dir_.path() / "local").c_str()};
    std::shared_ptr<lib::testing::LogCapture> log_ = lib::testing::LogCapture::install();
    fake::FakeBackend backend_;
    std::shared_ptr<fake::AuthPaths> paths_ = std::make_shared<fake::AuthPaths>(lumenook::common::real_clock());
    lib::testing::AppHarness harness_{[this] {
        lib::testing::AppHarnessOptions options;
        options.desktop.data_dir = dir_.path() / "data";
        return options;
    }()};
    std::shared_ptr<dd::db::DocumentDropPersistenceState> persistence_;
    std::shared_ptr<runtime::DocumentDropRuntimeState> runtime_ = lib::make_document_drop_runtime();
    std::optional<dd::db::SharedConnection::Guard> guard_;
};

TEST_F(DocumentDropSession, SignInWithMonitoringOnStagesADropAndSignOutReleasesWhatTheTenantHeld) {
    login();
    ASSERT_TRUE(eventually([&] { return lifecycles_done() == 1; }));
    const auto scope = tenant();
    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(database(), scope, true).has_value());
    release_database();

    // Signed out with monitoring on for this device, the presence watcher takes over.
    ASSERT_TRUE(lib::commands::auth::desktop_logout(app()).has_value());
    EXPECT_TRUE(presence_watcher_running());
    login();
    ASSERT_TRUE(eventually([&] { return supervisor_tenant() == scope; }));
    EXPECT_FALSE(presence_watcher_running());

    std::ofstream(drop_folder() / "w2.pdf") << "%PDF-1.4 a wage statement";
    ASSERT_TRUE(eventually([&] {
        return number("SELECT COUNT(*) FROM local_files WHERE file_state = 'staged' AND " + tenant_where(scope)) == 1;
    }));

    // A claimed, never attempted upload and an active claim on the file: the sign-out gives both back.
    const auto batch = dd::parse_uuid(*query_text(database(), "SELECT local_batch_id FROM local_files")).value();
    const auto file = dd::parse_uuid(*query_text(database(), "SELECT logical_document_id FROM local_files")).value();
    ASSERT_TRUE(dd::repositories::plan_batch_operations(database(), scope, batch,
                                                        dd::persistence::DestinationMode::NewClient, {file})
                    .has_value());
    release_database();
    exec("UPDATE operations SET operation_state = 'in_flight', claim_token = 'claim' WHERE sequence_number = 1");
    exec("INSERT OR REPLACE INTO inbox_source_claims (normalized_source_path, account_id, business_id, device_id, "
         "claim_state, claimed_at) SELECT source_path, account_id, business_id, device_id, 'active', '1' FROM "
         "local_files");
    (**runtime_->encrypted_pdf_passwords->lock())[file] = "open sesame";

    ASSERT_TRUE(lib::commands::auth::desktop_logout(app()).has_value());
    EXPECT_FALSE(supervisor_tenant());
    EXPECT_EQ(number("SELECT COUNT(*) FROM operations WHERE operation_state <> 'planned'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM operations WHERE claim_token IS NOT NULL"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM inbox_source_claims WHERE claim_state = 'active'"), 0);
    EXPECT_TRUE((**runtime_->encrypted_pdf_passwords->lock()).empty());
    EXPECT_TRUE(presence_watcher_running());

    // Nothing stages for the signed-out tenant any more.
    std::ofstream(drop_folder() / "late.pdf") << "%PDF-1.4 late";
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_files"), 1);
}

// A refresh that names another business releases the old tenant, re-keys the new one's legacy rows
// (its own preference row, already there, wins over the legacy one), stops the old supervisor while a
// file is still arriving, and starts the new business's because its preference is on. The old tenant
// writes nothing after the switch.
TEST_F(DocumentDropSession, ARefreshNamingAnotherBusinessHandsTheDropFolderOver) {
    login();
    ASSERT_TRUE(eventually([&] { return lifecycles_done() == 1; }));
    const auto old_scope = tenant();
    const TenantScope new_scope{"user-1", "biz-2", old_scope.device_id};
    const TenantScope legacy{kEmail, "beta", old_scope.device_id};
    {
        auto& c = database();
        ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, old_scope, true).has_value());
        ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, new_scope, true).has_value());
        ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, legacy, false).has_value());
        ASSERT_TRUE(dd::repositories::create_local_batch(c, legacy, dd::random_uuid()).has_value());
        const auto old_batch = dd::repositories::create_local_batch(c, old_scope, dd::random_uuid()).value();
        ASSERT_TRUE(dd::repositories::plan_batch_operations(c, old_scope, old_batch,
                                                            dd::persistence::DestinationMode::NewClient, {})
                        .has_value());
        release_database();
    }
    exec("UPDATE operations SET operation_state = 'in_flight'");
    ASSERT_TRUE(runtime::restore_monitoring_from_preference(app()).has_value());
    ASSERT_EQ(supervisor_tenant(), old_scope);

    // A file that keeps growing: the old supervisor registers it and waits for it to settle.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::ofstream out(drop_folder() / "slow.pdf", std::ios::binary);
        while (writing) {
            out << std::string(4096, 'x') << std::flush;
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(eventually([&] { return number("SELECT COUNT(*) FROM local_files WHERE " + tenant_where(old_scope)) == 1; }));

    paths_->set_refresh_business(kEmail, fake::FakeBusiness{"biz-2", "beta", "Beta Books"});
    ASSERT_TRUE(lib::commands::auth::force_refresh_access_token(app()).has_value());
    EXPECT_TRUE(eventually([&] { return supervisor_tenant() == new_scope; }));
    const auto old_rows = number("SELECT COUNT(*) FROM local_files WHERE " + tenant_where(old_scope));
    writing = false;
    writer.join();
    std::this_thread::sleep_for(4s);  // past the stability window the old supervisor was in

    EXPECT_EQ(number("SELECT COUNT(*) FROM local_files WHERE " + tenant_where(old_scope)), old_rows);
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_files WHERE file_state = 'staged' AND " + tenant_where(old_scope)), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM operations WHERE operation_state = 'in_flight'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_batches WHERE account_id = '" + std::string(kEmail) + "'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM account_device_preferences WHERE account_id = '" + std::string(kEmail) + "'"),
              0);
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences WHERE " + tenant_where(new_scope)), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_batches WHERE " + tenant_where(new_scope)), 1);
}

// A refresh the back end rejects signs Document Drop out before the record is cleared: the supervisor
// stops, the claim is released, and the presence watcher starts once nobody is signed in.
TEST_F(DocumentDropSession, ARejectedRefreshSignsDocumentDropOut) {
    login();
    ASSERT_TRUE(eventually([&] { return lifecycles_done() == 1; }));
    const auto scope = tenant();
    ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(database(), scope, true).has_value());
    ASSERT_TRUE(dd::repositories::upsert_inbox_source_claim(database(), "/drop/a.pdf", scope, std::nullopt).has_value());
    release_database();
    ASSERT_TRUE(runtime::restore_monitoring_from_preference(app()).has_value());
    ASSERT_EQ(supervisor_tenant(), scope);

    backend_.fail_next(".*/refresh/", 1, {401, R"({"detail":"revoked"})"});
    auto refreshed = lib::commands::auth::force_refresh_access_token(app());
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error().message, "Refresh token expired or revoked — please log in again");
    EXPECT_FALSE(supervisor_tenant());
    EXPECT_EQ(number("SELECT COUNT(*) FROM inbox_source_claims WHERE claim_state = 'released'"), 1);
    EXPECT_TRUE(presence_watcher_running());
}

}  // namespace lifecycle_session_test

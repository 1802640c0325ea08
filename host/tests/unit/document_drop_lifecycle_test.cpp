// The Document Drop runtime's lifecycle on a headless host and a ManualClock: the two workers' slots,
// the maintenance cycle's selections with recording reconcilers and folder passes, its wake, period
// and stop; the outgoing tenant release; the sign-in, sign-out and restore lifecycles with their
// ordering, against a scripted folder watcher and recording presence-watcher hooks.
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "auth_storage.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/tenant_release.hpp"
#include "document_drop_test_support.hpp"
#include "platform/credentials.hpp"
#include "platform/fswatch.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"

namespace lifecycle_test {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
namespace repo = lib::document_drop::repositories;
using dd::persistence::TenantScope;
using lumenook::common::ManualClock;

const char* kDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::int64_t kNowSeconds = 1'800'000'000;
constexpr std::int64_t kNowMs = kNowSeconds * 1000;

// What the hooks were called with, in order, readable from the test's thread.
class Recorder {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mu_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mu_);
        return entries_;
    }
    std::size_t count(std::string_view prefix) const {
        std::lock_guard lock(mu_);
        return std::count_if(entries_.begin(), entries_.end(),
                             [&](const auto& e) { return e.starts_with(prefix); });
    }
    void clear() {
        std::lock_guard lock(mu_);
        entries_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> entries_;
};

// Waits, in real time and bounded, for what the workers' own threads do.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

class DocumentDropRuntime : public ::testing::Test {
  protected:
    DocumentDropRuntime() {
        harness_.app().manage(credentials_);
        harness_.app().manage(state_);
        const auto paths = dd::db::resolve_document_drop_paths();
        fs::create_directories(paths->drop_data_root);
        database_ = open_migrated(paths->drop_data_root);
        harness_.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
            dd::db::DocumentDropPersistenceState{database_, std::nullopt}));

        auto hooks = std::make_shared<runtime::DocumentDropWorkerHooks>();
        hooks->reconcile_new_client_batch = [this](const runtime::MaintenanceCycle& cycle,
                                                   const lib::Uuid& batch, const lib::Uuid& session) {
            recorder_.add("new:" + name_of(batch) + ":" + session.to_string().substr(0, 8) + ":" +
                          std::to_string(cycle.now_ms));
            return runtime::HookStatus{};
        };
        hooks->reconcile_existing_client_batch = [this](
                                                     const runtime::MaintenanceCycle&, const lib::Uuid& batch,
                                                     const runtime::ExistingClientDestination& destination) {
            recorder_.add("existing:" + name_of(batch) + ":" + destination.client_id + ":" +
                          std::to_string(destination.tax_year));
            return runtime::HookStatus{};
        };
        hooks->folder_passes = {[this](const runtime::MaintenanceCycle& cycle) {
            recorder_.add("pass:" + cycle.tenant.account_id);
        }};
        hooks->sync_worker = [this](runtime::SyncWorkerStart start) {
            recorder_.add("sync-start");
            if (sync_returns_at_once_) return;
            while (!start.stop->wait_for(*clock_, 15s)) {
            }
        };
        state_->worker_hooks = hooks;
        auto presence = std::make_shared<runtime::PresenceWatcherHooks>();
        presence->start = [this](lib::AppHandle&) {
            recorder_.add("presence-start");
            return lib::AppResult<void>{};
        };
        presence->stop = [this](lib::AppHandle&) {
            recorder_.add("presence-stop");
            return lib::AppResult<void>{};
        };
        state_->presence_watcher_hooks = presence;
    }
    ~DocumentDropRuntime() override {
        (void)runtime::stop_document_drop_supervisor(harness_.app());
        shutdown();
        lib::logging::set_sink(nullptr);
    }

    lib::AppHandle& app() { return harness_.app(); }
    void shutdown() {
        // The exit's wait runs on this thread while the clock stands still; the workers end on their own.
        runtime::shutdown_document_drop_workers(*state_, *clock_);
    }
    TenantScope sign_in(const std::string& account = "u1", const std::string& business = "b1") {
        EXPECT_TRUE(
            lib::auth_storage::save_credentials(
                *credentials_, {"access", "refresh", account, business, "acme", "Acme Tax", "a@x.test", 1})
                .has_value());
        (*app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
        return {account, business, lib::Uuid::parse(kDevice).value()};
    }
    void sign_out() { ASSERT_TRUE(lib::auth_storage::clear_credentials(*credentials_).has_value()); }

    // A batch of the tenant, named for the recorder.
    lib::Uuid add_batch(const TenantScope& tenant, const std::string& name, const std::string& sets) {
        auto guard = database_->lock();
        const auto batch = repo::create_local_batch(**guard, tenant, dd::random_uuid()).value();
        if (!sets.empty()) {
            auto update =
                (*guard)->prepare("UPDATE local_batches SET " + sets + " WHERE local_batch_id = ?1");
            EXPECT_TRUE(update.has_value());
            EXPECT_TRUE(update->bind(1, batch.to_string()).run().has_value()) << sets;
        }
        std::lock_guard lock(names_mu_);
        names_[batch.to_string()] = name;
        return batch;
    }
    void exec(const std::string& sql) {
        auto guard = database_->lock();
        ASSERT_TRUE((*guard)->execute_batch(sql).has_value()) << sql;
    }
    std::int64_t number(const std::string& sql) {
        auto guard = database_->lock();
        return query_int(**guard, sql);
    }
    std::optional<std::string> text(const std::string& sql) {
        auto guard = database_->lock();
        return query_text(**guard, sql);
    }
    std::string name_of(const lib::Uuid& batch) {
        std::lock_guard lock(names_mu_);
        auto it = names_.find(batch.to_string());
        return it == names_.end() ? batch.to_string() : it->second;
    }
    bool supervisor_running() {
        auto slot = state_->supervisor_slot.lock();
        return slot && (*slot)->task.has_value();
    }
    std::optional<TenantScope> supervisor_tenant() {
        auto slot = state_->supervisor_slot.lock();
        if (!slot || !(*slot)->context) return std::nullopt;
        return (*slot)->context->tenant;
    }
    bool slot_occupied(runtime::Guarded<runtime::WorkerSlot>& slot) {
        auto guard = slot.lock();
        return guard && (*guard)->task.has_value();
    }
    void wake_maintenance() {
        auto slot = state_->maintenance_worker_slot->lock();
        ASSERT_TRUE(slot && (*slot)->wake);
        (*slot)->wake->notify_one();
    }
    // Moves the clock on once the workers are parked in their waits.
    void advance(lumenook::common::Duration d) {
        std::this_thread::sleep_for(10ms);
        clock_->advance(d);
    }
    void store_monitoring(const TenantScope& tenant, bool enabled) {
        auto guard = database_->lock();
        ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(**guard, tenant, enabled).has_value());
    }
    bool paused_flag() { return runtime::is_monitoring_paused(*state_->monitoring_paused_flag); }

    TempDir dir_;
    ScopedEnv profile_{"USERPROFILE", (dir_.path() / "profile").c_str()};
    ScopedEnv local_{"LOCALAPPDATA", (dir_.path() / "local").c_str()};
    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(lumenook::common::SystemTime(std::chrono::seconds(kNowSeconds)));
    lib::testing::AppHarness harness_{[this] {
        lib::testing::AppHarnessOptions options;
        options.clock = clock_;
        return options;
    }()};
    std::shared_ptr<lib::auth_storage::AuthCredentialStorage> credentials_ =
        std::make_shared<lib::auth_storage::AuthCredentialStorage>(
            std::make_shared<lib::platform::MemoryCredentials>());
    std::shared_ptr<lib::platform::ScriptedFolderWatcher> watcher_ =
        std::make_shared<lib::platform::ScriptedFolderWatcher>();
    std::shared_ptr<runtime::DocumentDropRuntimeState> state_ =
        std::make_shared<runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(),
                                                            watcher_);
    dd::db::DocumentDropConnection database_;
    Recorder recorder_;
    bool sync_returns_at_once_ = false;
    std::mutex names_mu_;
    std::map<std::string, std::string> names_;
    std::shared_ptr<lib::testing::LogCapture> log_ = lib::testing::LogCapture::install();
};

// ---- workers ----------------------------------------------------------------------------------------

TEST_F(DocumentDropRuntime, ACycleReconcilesExactlyTheBatchesItSelects) {
    const auto tenant = sign_in();
    const TenantScope other{"u2", "b2", tenant.device_id};
    const std::string handed =
        "lifecycle_state = 'handed_off', destination_mode = 'new_client', "
        "new_client_session_id = 'aaaaaaaa-0000-4000-8000-000000000000'";
    struct Case {
        const char* name;
        std::string sets;
        bool reconciled;
        const TenantScope* owner = nullptr;
    };
    const std::vector<Case> cases = {
        {"exactly-24h", handed + ", confirmed_at = '" + std::to_string(kNowMs - 86'400'000) + "'", true},
        {"24h-and-1ms", handed + ", confirmed_at = '" + std::to_string(kNowMs - 86'400'001) + "'", false},
        {"signed", handed + ", confirmed_at = '+" + std::to_string(kNowMs - 1000) + "'", true},
        {"unconfirmed", handed, true},
        {"not-a-number", handed + ", confirmed_at = '2026-01-01T00:00:00Z'", true},
        {"named", handed + ", destination_client_display_name = 'Smith, Jane'", false},
        {"empty-name", handed + ", destination_client_display_name = ''", true},
        {"failed-session", handed + ", server_session_status = 'failed'", false},
        {"open-session", handed + ", server_session_status = 'open'", true},
        {"hidden", handed + ", tenant_visibility = 'hidden'", false},
        {"no-session", "lifecycle_state = 'handed_off', destination_mode = 'new_client'", false},
        {"still-syncing",
         "lifecycle_state = 'syncing', destination_mode = 'new_client', "
         "new_client_session_id = 'aaaaaaaa-0000-4000-8000-000000000000'",
         false},
        {"bad-session-id",
         "lifecycle_state = 'handed_off', destination_mode = 'new_client', new_client_session_id = 'x'",
         false},
        {"other-tenant", handed, false, &other},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        add_batch(c.owner ? *c.owner : tenant, c.name, c.sets);
        if (c.reconciled)
            expected.push_back(std::string("new:") + c.name + ":aaaaaaaa:" + std::to_string(kNowMs));
    }

    // Existing clients: one without a destination, one still sending, one whose operations all
    // succeeded; the first two skip only themselves.
    const std::string existing = "lifecycle_state = 'syncing', destination_mode = 'existing_client'";
    add_batch(tenant, "no-destination", existing);
    const std::string with_client =
        existing + ", destination_client_id = 'client-7', destination_tax_year = 2025";
    for (const char* name : {"still-sending", "all-sent"}) {
        const auto batch = add_batch(tenant, name, with_client);
        auto guard = database_->lock();
        dd::persistence::LocalFileRecord file;
        file.logical_document_id = dd::random_uuid();
        file.local_batch_id = batch;
        file.account_id = tenant.account_id;
        file.business_id = tenant.business_id;
        file.device_id = tenant.device_id;
        file.file_state = dd::persistence::FileState::Queued;
        file.source_path = std::string("/drop/") + name + ".pdf";
        ASSERT_TRUE(repo::insert_local_file(**guard, file).has_value());
        ASSERT_TRUE(repo::plan_batch_operations(**guard, tenant, batch,
                                                dd::persistence::DestinationMode::ExistingClient,
                                                {file.logical_document_id})
                        .has_value());
    }
    exec(
        "UPDATE operations SET operation_state = 'succeeded' WHERE local_batch_id IN (SELECT local_batch_id "
        "FROM "
        "local_batches WHERE display_sequence = " +
        std::to_string(number("SELECT MAX(display_sequence) FROM local_batches WHERE account_id = 'u1'")) +
        ")");
    add_batch(tenant, "complete", with_client + ", secure_handoff_complete = 1");
    expected.push_back("existing:all-sent:client-7:2025");
    expected.push_back("pass:u1");

    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] { return recorder_.count("pass:") == 1; }));
    auto entries = recorder_.entries();
    entries.erase(std::remove(entries.begin(), entries.end(), "sync-start"), entries.end());
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

TEST_F(DocumentDropRuntime, TheLoopCyclesAtOnceOnAWakeEveryThirtySecondsAndEndsOnItsStop) {
    sign_in();
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] { return recorder_.count("pass:") == 1; }));
    advance(29s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.count("pass:"), 1u);
    advance(1s);
    EXPECT_TRUE(eventually([&] { return recorder_.count("pass:") == 2; }));

    wake_maintenance();
    EXPECT_TRUE(eventually([&] { return recorder_.count("pass:") == 3; }));

    // A second start with both workers running starts nothing.
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.count("sync-start"), 1u);
    EXPECT_EQ(recorder_.count("pass:"), 3u);

    shutdown();
    EXPECT_FALSE(slot_occupied(*state_->sync_worker_slot));
    EXPECT_FALSE(slot_occupied(*state_->maintenance_worker_slot));
    advance(60s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.count("pass:"), 3u);
}

TEST_F(DocumentDropRuntime, WithNobodySignedInACycleOnlyWaits) {
    add_batch({"u1", "b1", lib::Uuid::parse(kDevice).value()}, "handed",
              "lifecycle_state = 'handed_off', destination_mode = 'new_client', "
              "new_client_session_id = 'aaaaaaaa-0000-4000-8000-000000000000'");
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] { return recorder_.count("sync-start") == 1; }));
    for (int i = 0; i < 3; ++i) advance(30s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"sync-start"});
}

TEST_F(DocumentDropRuntime, EachSlotIsFilledOnItsOwnAndAnEndedWorkerIsRestarted) {
    sign_in();
    {
        ScopedEnv no_profile("USERPROFILE", nullptr);
        auto started = runtime::ensure_document_drop_workers(app(), *state_);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message, "Document Drop layout unavailable");
        EXPECT_TRUE(slot_occupied(*state_->sync_worker_slot));
        EXPECT_FALSE(slot_occupied(*state_->maintenance_worker_slot));
    }
    // With the layout back, the missing maintenance worker starts beside the running sync worker.
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    EXPECT_TRUE(eventually([&] { return recorder_.count("pass:") == 1; }));
    // The sync worker of the first call records its start on its own thread, maybe after the pass.
    EXPECT_TRUE(eventually([&] { return recorder_.count("sync-start") == 1; }));
    shutdown();

    // A sync worker whose task ended is started again by the next call.
    sync_returns_at_once_ = true;
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] {
        auto slot = state_->sync_worker_slot->lock();
        return slot && (*slot)->task && (*slot)->task->finished();
    }));
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    EXPECT_TRUE(eventually([&] { return recorder_.count("sync-start") == 3; }));
}

// The exit waits at most 10 s for a worker that does not end, then goes on to the next one.
TEST_F(DocumentDropRuntime, TheExitWaitsAtMostTenSecondsForEachWorker) {
    sign_in();
    auto hooks = std::make_shared<runtime::DocumentDropWorkerHooks>(*state_->worker_hooks);
    auto release = std::make_shared<std::promise<void>>();
    hooks->sync_worker = [gate = release->get_future().share()](runtime::SyncWorkerStart) { gate.wait(); };
    state_->worker_hooks = hooks;
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] { return recorder_.count("pass:") == 1; }));

    std::this_thread::sleep_for(20ms);  // the maintenance loop is in its wait by then
    const int idle = clock_->sleepers();
    auto exit = std::async(std::launch::async, [&] { shutdown(); });
    ASSERT_TRUE(clock_->wait_for_sleepers(idle + 1));
    clock_->advance(9s);
    EXPECT_EQ(exit.wait_for(50ms), std::future_status::timeout);
    clock_->advance(1s);
    EXPECT_EQ(exit.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(slot_occupied(*state_->sync_worker_slot));
    EXPECT_FALSE(slot_occupied(*state_->maintenance_worker_slot));
    release->set_value();
}

// A stop raised during a cycle ends it before the next batch's reconcile and skips the folder passes,
// so the exit does not wait behind a long backlog's requests.
TEST_F(DocumentDropRuntime, AStopDuringACycleEndsItBeforeTheNextBatch) {
    const auto tenant = sign_in();
    for (const char* name : {"first", "second", "third"})
        add_batch(tenant, name,
                  "lifecycle_state = 'handed_off', destination_mode = 'new_client', "
                  "new_client_session_id = 'aaaaaaaa-0000-4000-8000-000000000000'");
    auto hooks = std::make_shared<runtime::DocumentDropWorkerHooks>(*state_->worker_hooks);
    hooks->reconcile_new_client_batch = [this](const runtime::MaintenanceCycle&, const lib::Uuid& batch,
                                               const lib::Uuid&) {
        recorder_.add("new:" + name_of(batch));
        // The worker may reach its first batch before the start has put it in its slot; the start
        // holds the control lock until it has.
        std::lock_guard started(state_->worker_control);
        auto slot = state_->maintenance_worker_slot->lock();
        if (slot && (*slot)->stop) (*slot)->stop->notify_one();
        return runtime::HookStatus{};
    };
    state_->worker_hooks = hooks;
    ASSERT_TRUE(runtime::ensure_document_drop_workers(app(), *state_).has_value());
    ASSERT_TRUE(eventually([&] {
        auto slot = state_->maintenance_worker_slot->lock();
        return slot && (*slot)->task && (*slot)->task->finished();
    }));
    EXPECT_EQ(recorder_.count("new:"), 1u);
    EXPECT_EQ(recorder_.count("pass:"), 0u);
}

TEST_F(DocumentDropRuntime, WorkersNeedTheDatabase) {
    auto bare = std::make_shared<runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(),
                                                                    watcher_);
    lib::testing::AppHarness other;
    auto missing = runtime::ensure_document_drop_workers(other.app(), *bare);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Document Drop persistence state missing");
    other.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
        dd::db::DocumentDropPersistenceState{nullptr, "sqlite_error"}));
    auto unavailable = runtime::ensure_document_drop_workers(other.app(), *bare);
    ASSERT_FALSE(unavailable.has_value());
    EXPECT_EQ(unavailable.error().message, "Document Drop persistence unavailable");
    EXPECT_FALSE(slot_occupied(*bare->sync_worker_slot));
}

// ---- the outgoing tenant release ---------------------------------------------------------------------

TEST_F(DocumentDropRuntime, TheReleaseReplansUnattemptedOperationsAndReleasesActiveClaimsOfThatTenantOnly) {
    const auto tenant = sign_in();
    const TenantScope other{"u2", "b2", tenant.device_id};
    for (const auto* scope : {&tenant, &other}) {
        const auto batch = add_batch(*scope, "b", "");
        auto guard = database_->lock();
        ASSERT_TRUE(repo::plan_batch_operations(**guard, *scope, batch,
                                                dd::persistence::DestinationMode::NewClient, {})
                        .has_value());
    }
    // Per tenant: one claimed, unattempted; one claimed and attempted (sequence 1).
    exec(
        "UPDATE operations SET operation_state = 'in_flight', claim_token = 't', claimed_at = '1', "
        "claim_expires_at = '2', attempt_count = 3, last_error = 'e'");
    exec("UPDATE operations SET last_attempt_at = '5' WHERE sequence_number = 1");
    {
        auto guard = database_->lock();
        ASSERT_TRUE(
            repo::upsert_inbox_source_claim(**guard, "/drop/a.pdf", tenant, std::nullopt).has_value());
        ASSERT_TRUE(
            repo::upsert_inbox_source_claim(**guard, "/drop/b.pdf", tenant, std::nullopt).has_value());
        ASSERT_TRUE(repo::upsert_inbox_source_claim(**guard, "/drop/c.pdf", other, std::nullopt).has_value());
    }
    exec(
        "UPDATE inbox_source_claims SET claim_state = 'released', released_at = '7' WHERE "
        "normalized_source_path = "
        "'/drop/b.pdf'");

    ASSERT_TRUE(lib::document_drop::sync::release_outgoing_tenant(app(), tenant).has_value());
    EXPECT_EQ(
        text("SELECT group_concat(operation_state || ':' || COALESCE(claim_token, '-') || ':' || "
             "attempt_count "
             "|| ':' || last_error, ',') FROM (SELECT * FROM operations WHERE account_id = 'u1' ORDER BY "
             "sequence_number)"),
        "planned:-:3:e,in_flight:t:3:e");
    EXPECT_EQ(
        number("SELECT COUNT(*) FROM operations WHERE account_id = 'u2' AND operation_state = 'in_flight'"),
        number("SELECT COUNT(*) FROM operations WHERE account_id = 'u2'"));
    EXPECT_EQ(text("SELECT group_concat(normalized_source_path || ':' || claim_state || ':' || "
                   "(released_at IS NOT NULL), ',') FROM (SELECT * FROM inbox_source_claims ORDER BY 1)"),
              "/drop/a.pdf:released:1,/drop/b.pdf:released:1,/drop/c.pdf:active:0");
    EXPECT_EQ(
        text("SELECT released_at FROM inbox_source_claims WHERE normalized_source_path = '/drop/b.pdf'"),
        "7");
}

// ---- lifecycles ----------------------------------------------------------------------------------------

TEST_F(DocumentDropRuntime, SignOutStopsTheSupervisorReleasesEmptiesAndStartsThePresenceWatcher) {
    const auto tenant = sign_in();
    store_monitoring(tenant, true);
    ASSERT_TRUE(runtime::restore_monitoring_from_preference(app()).has_value());
    ASSERT_TRUE(supervisor_running());
    const auto batch = add_batch(tenant, "b", "");
    {
        auto guard = database_->lock();
        ASSERT_TRUE(repo::plan_batch_operations(**guard, tenant, batch,
                                                dd::persistence::DestinationMode::NewClient, {})
                        .has_value());
        ASSERT_TRUE(
            repo::upsert_inbox_source_claim(**guard, "/drop/a.pdf", tenant, std::nullopt).has_value());
    }
    exec("UPDATE operations SET operation_state = 'in_flight', claim_token = 't'");
    (**state_->encrypted_pdf_passwords->lock())[dd::random_uuid()] = "hunter2";
    runtime::set_monitoring_paused_flag(*state_->monitoring_paused_flag, true);
    recorder_.clear();

    ASSERT_TRUE(runtime::document_drop_lifecycle_logout(app()).has_value());
    EXPECT_FALSE(supervisor_running());
    EXPECT_EQ(number("SELECT COUNT(*) FROM operations WHERE operation_state <> 'planned'"), 0);
    EXPECT_EQ(text("SELECT claim_state FROM inbox_source_claims"), "released");
    EXPECT_TRUE((**state_->encrypted_pdf_passwords->lock()).empty());
    EXPECT_FALSE(paused_flag());
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"presence-start"});
    EXPECT_EQ(log_->with_message("Document Drop lifecycle: logout").size(), 1u);
}

TEST_F(DocumentDropRuntime, SignOutWithoutTheDatabaseStillEmptiesAndStartsThePresenceWatcher) {
    sign_in();
    lib::testing::AppHarness other;
    auto bare = std::make_shared<runtime::DocumentDropRuntimeState>(lib::platform::make_posix_file_system(),
                                                                    watcher_);
    bare->presence_watcher_hooks = state_->presence_watcher_hooks;
    other.app().manage(bare);
    other.app().manage(credentials_);
    other.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
        dd::db::DocumentDropPersistenceState{nullptr, "sqlite_error"}));
    (*other.app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
    (**bare->encrypted_pdf_passwords->lock())[dd::random_uuid()] = "hunter2";
    runtime::set_monitoring_paused_flag(*bare->monitoring_paused_flag, true);

    ASSERT_TRUE(runtime::document_drop_lifecycle_logout(other.app()).has_value());
    EXPECT_TRUE((**bare->encrypted_pdf_passwords->lock()).empty());
    EXPECT_FALSE(runtime::is_monitoring_paused(*bare->monitoring_paused_flag));
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"presence-start"});
    EXPECT_EQ(
        log_->with_message("Document Drop lifecycle: tenant release skipped, persistence unavailable").size(),
        1u);
}

TEST_F(DocumentDropRuntime, SignInCopiesThePausedFlagEmptiesTheArrivalsAndRestoresMonitoring) {
    const auto tenant = sign_in();
    exec(
        "INSERT INTO account_device_preferences (account_id, business_id, device_id, monitoring_enabled, "
        "monitoring_paused, updated_at) VALUES ('u1', 'b1', '" +
        std::string(kDevice) + "', 0, 1, '0')");
    harness_.state().document_drop_window_state->write([](auto& window) {
        window.signed_out_arrivals = {"/drop/a.pdf"};
        window.dismissed_arrivals = {"/drop/a.pdf"};
    });
    ASSERT_TRUE(runtime::document_drop_lifecycle_login(app()).has_value());
    EXPECT_TRUE(paused_flag());
    EXPECT_FALSE(supervisor_running());
    EXPECT_EQ(log_->with_message("Document Drop monitoring restore: persisted preference is disabled").size(),
              1u);
    EXPECT_TRUE(harness_.state().document_drop_window_state->read([](const auto& window) {
        return window.signed_out_arrivals.empty() && window.dismissed_arrivals.empty();
    }));
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"presence-stop"});

    // With monitoring on, the supervisor starts and clears the flag; the stored value stays.
    store_monitoring(tenant, true);
    ASSERT_TRUE(runtime::document_drop_lifecycle_login(app()).has_value());
    EXPECT_TRUE(supervisor_running());
    EXPECT_FALSE(paused_flag());
    EXPECT_EQ(number("SELECT monitoring_paused FROM account_device_preferences"), 1);
    EXPECT_EQ(log_->with_message("Document Drop monitoring restored from persisted preference").size(), 1u);
}

TEST_F(DocumentDropRuntime, SignInWithoutABusinessEndsWithTheScopeErrorAndNoSupervisor) {
    ASSERT_TRUE(lib::auth_storage::save_credentials(
                    *credentials_,
                    {"access", "refresh", "u1", std::nullopt, std::nullopt, std::nullopt, "a@x.test", 1})
                    .has_value());
    (*app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
    auto result = runtime::document_drop_lifecycle_login(app());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Business scope missing — log in again");
    EXPECT_FALSE(supervisor_running());
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"presence-stop"});
}

TEST_F(DocumentDropRuntime, RestoreEdgeCases) {
    // Nobody signed in: the presence watcher instead.
    ASSERT_TRUE(runtime::restore_monitoring_from_preference(app()).has_value());
    EXPECT_EQ(recorder_.entries(), std::vector<std::string>{"presence-start"});

    const auto tenant = sign_in();
    store_monitoring(tenant, true);
    {
        ScopedEnv no_profile("USERPROFILE", nullptr);
        auto result = runtime::restore_monitoring_from_preference(app());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Document Drop layout unavailable");
    }
    // A file where the managed folder belongs: monitoring is switched off, and that is a success.
    fs::create_directories(dir_.path() / "profile");
    std::ofstream(dir_.path() / "profile" / "Lumenook Drop") << "in the way";
    ASSERT_TRUE(runtime::restore_monitoring_from_preference(app()).has_value());
    EXPECT_EQ(log_->with_message("Managed folder missing on restore; disabling monitoring").size(), 1u);
    EXPECT_EQ(number("SELECT monitoring_enabled FROM account_device_preferences"), 0);
    EXPECT_FALSE(supervisor_running());
}

// A database found damaged at start: the restore tells the tray and the window (which offers a fresh
// start) instead of staying silent, and the window's fresh start sets the file aside, opens a new one
// and brings Document Drop back (off, as on a new install, with its workers running).
TEST_F(DocumentDropRuntime, ADamagedDatabaseIsToldAndTheWindowsFreshStartBringsDocumentDropBack) {
    sign_in();
    TempDir elsewhere;
    ScopedEnv local("LOCALAPPDATA", elsewhere.path().c_str());
    const auto file = dd::db::resolve_document_drop_paths()->database_file;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    auto persistence = std::make_shared<dd::db::DocumentDropPersistenceState>(dd::db::open_document_drop_database());
    ASSERT_EQ(persistence->failure_code, "database_damaged");

    lib::testing::AppHarness other;
    // The fresh start runs the workers on this second app: they end before it goes, also when a check
    // returns early.
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } const end_workers{[&] {
        (void)runtime::stop_document_drop_supervisor(other.app());
        shutdown();
    }};
    other.app().manage(credentials_);
    other.app().manage(persistence);
    other.app().manage(state_);
    (*other.app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
    const auto tray = [&] { return other.state().document_drop_window_state->get().tray_snapshot; };

    ASSERT_TRUE(runtime::restore_monitoring_from_preference(other.app()).has_value());
    EXPECT_EQ(tray().condition, lib::state::TrayCondition::DatabaseDamaged);
    ASSERT_TRUE(tray().active_tenant);
    EXPECT_EQ(tray().active_tenant->business_id, "b1");

    const auto answer = other.call("reset_document_drop_database");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(persistence->current_connection());
    EXPECT_FALSE(tray().condition);
    EXPECT_EQ(tray().monitoring, lib::state::TrayMonitoringState::Disabled);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with("lumenook.db.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(lib::test_support::read_file(aside[0]), std::string(4096, 'x'));
    EXPECT_TRUE(slot_occupied(*state_->sync_worker_slot));

    const auto again = other.call("reset_document_drop_database");
    EXPECT_FALSE(again.ok);
}

// A lifecycle that finds a newer one behind it starts nothing: after a sign-in of one business and a
// switch to another queued behind it, one supervisor runs, the newer business's.
TEST_F(DocumentDropRuntime, OverlappingLifecyclesLeaveOneSupervisorTheNewerTenants) {
    const auto first = sign_in("u1", "b1");
    const TenantScope second{"u1", "b2", first.device_id};
    store_monitoring(first, true);
    store_monitoring(second, true);

    std::optional<runtime::TurnQueue::Turn> held(runtime::take_lifecycle_turn(app()));
    auto older =
        std::async(std::launch::async, [&] { return runtime::document_drop_lifecycle_login(app()); });
    std::this_thread::sleep_for(30ms);  // the older one is queued first
    auto newer =
        std::async(std::launch::async, [&] { return runtime::document_drop_lifecycle_login(app()); });
    std::this_thread::sleep_for(30ms);
    sign_in("u1", "b2");
    held.reset();
    ASSERT_TRUE(older.get().has_value());
    ASSERT_TRUE(newer.get().has_value());
    EXPECT_EQ(supervisor_tenant(), second);
    EXPECT_EQ(log_->with_message("Document Drop monitoring restored from persisted preference").size(), 1u);
}

}  // namespace lifecycle_test

// The sync worker carrying twenty batches to the stand-in back end while it answers 500s, holds
// replies past the time-out and has its tokens revoked: every batch ends handed off and every
// document is stored once.
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <testing/document_drop_paths.hpp>

#include "auth_fixture.hpp"
#include "commands/command_table.hpp"
#include "commands/document_drop.hpp"
#include "commands/http.hpp"
#include "document_drop/db.hpp"
#include "document_drop/digest.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/reconcilers.hpp"
#include "document_drop/sync/worker.hpp"
#include "platform/file_system.hpp"
#include "state.hpp"

namespace sync_run_test {

using namespace auth_test;
using namespace std::chrono_literals;
namespace dd = lib::document_drop;
namespace repo = lib::document_drop::repositories;
namespace sync = lib::document_drop::sync;
using dd::Uuid;
using fake::DocumentDropEndpoint;
using fake::DocumentDropFault;

class DocumentDropSyncRun : public AuthSessionTest {
protected:
    void SetUp() override {
        AuthSessionTest::SetUp();
        ASSERT_TRUE(login().has_value());
        tenant = dd::runtime::resolve_tenant_scope(*app).value();
        auto connection = dd::db::Connection::open((dir / "dd.db").string());
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(connection->execute_batch("PRAGMA foreign_keys = ON").has_value());
        ASSERT_TRUE(dd::db::migrate_document_drop_schema(*connection, dir / "dd.db").has_value());
        database = dd::db::share_database_connection(std::move(*connection));
        staging = dir / "staging";
        std::filesystem::create_directories(staging);
    }

    // A confirmed batch of `files` staged files, its outbox planned.
    void add_batch(dd::persistence::DestinationMode mode, int files) {
        auto guard = database->lock();
        auto& c = **guard;
        const auto batch = repo::create_local_batch(c, tenant, dd::random_uuid()).value();
        std::vector<Uuid> ids;
        for (int i = 0; i < files; ++i) {
            const std::string content = "%PDF-1.4 " + batch.to_string() + " #" + std::to_string(i);
            const auto copy = staging / dd::random_uuid().to_string();
            std::ofstream(copy, std::ios::binary) << content;
            dd::persistence::LocalFileRecord r;
            r.logical_document_id = dd::random_uuid();
            r.local_batch_id = batch;
            r.account_id = tenant.account_id;
            r.business_id = tenant.business_id;
            r.device_id = tenant.device_id;
            r.file_state = dd::persistence::FileState::Queued;
            r.source_path = "c:\\drop\\doc" + std::to_string(i) + ".pdf";
            r.staging_path = copy.string();
            r.checksum_sha256 = dd::sha256_hex(content);
            r.size_bytes = static_cast<std::int64_t>(content.size());
            ASSERT_TRUE(repo::insert_local_file(c, r).has_value());
            ids.push_back(r.logical_document_id);
            contents[r.logical_document_id.to_string()] = content;
        }
        ASSERT_TRUE(repo::plan_batch_operations(c, tenant, batch, mode, ids).has_value());
        const bool existing = mode == dd::persistence::DestinationMode::ExistingClient;
        auto update = c.prepare(
            "UPDATE local_batches SET lifecycle_state = 'queued', destination_mode = ?2, destination_client_id = ?3, "
            "destination_tax_year = ?4 WHERE local_batch_id = ?1");
        update->bind_all(batch.to_string(), std::string(dd::persistence::destination_mode_as_str(mode)),
                         existing ? std::optional<std::string>("c-101") : std::nullopt,
                         existing ? std::optional<std::int64_t>(2025) : std::nullopt);
        ASSERT_TRUE(update->run().has_value());
        auto select = c.prepare("UPDATE local_files SET is_selected_for_send = 1");
        ASSERT_TRUE(select->run().has_value());
    }

    // A worker whose requests give up after 300 ms without an answer, so a held reply costs little.
    std::unique_ptr<sync::SyncWorker> make_worker() {
        sync::TransferOptions options;
        options.timeouts.total_base = 300ms;
        return std::make_unique<sync::SyncWorker>(sync::SyncWorkerContext{
            nullptr, clock.get(), database,
            std::make_shared<sync::HttpDocumentDropBackend>(*app, lib::commands::http::document_drop_backend_transport(*app),
                                                            options),
            std::make_shared<repo::PasswordMap>(), [this] { return lib::AppResult<dd::persistence::TenantScope>(tenant); },
            lib::platform::make_posix_file_system(), staging, std::make_shared<dd::runtime::Signal>(),
            std::make_shared<dd::runtime::Signal>()});
    }

    // Cycles until no batch is left to carry or `rounds` cycles ran; time moves past every back-off
    // and lease whenever nothing was runnable.
    void run_until_settled(sync::SyncWorker& worker, int rounds = 200) {
        for (int round = 0; round < rounds && count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state IN "
                                                    "('queued', 'syncing')") > 0;
             ++round) {
            if (worker.run_cycle() != sync::SyncCycle::Executed) clock->advance(61s);
        }
    }

    // Each document stored once, byte for byte, and no operation succeeded twice.
    void expect_each_document_stored_once() {
        const auto stored = drop->stored_uploads();
        EXPECT_EQ(stored.size(), contents.size());
        std::set<std::string> seen;
        for (const auto& upload : stored) {
            EXPECT_TRUE(seen.insert(upload.logical_document_id).second) << upload.logical_document_id;
            EXPECT_EQ(drop->stored_bytes(upload), std::optional<std::string>(contents[upload.logical_document_id]));
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT operation_id FROM operation_request_attempts WHERE outcome = "
                        "'succeeded' GROUP BY operation_id HAVING COUNT(*) > 1)"),
                  0);
    }

    void reconcile_existing_client_batches() {
        std::vector<std::pair<Uuid, dd::persistence::BatchSnapshot>> ready;
        {
            auto guard = database->lock();
            const auto syncing = dd::runtime::select_existing_client_batches(**guard, tenant).value();
            for (const auto& id : syncing) {
                if (!dd::runtime::all_batch_operations_succeeded(**guard, tenant, id).value_or(false)) continue;
                ready.emplace_back(id, repo::load_batch_snapshot(**guard, tenant, id).value());
            }
        }
        sync::HttpDocumentDropBackend api(*app, lib::commands::http::document_drop_backend_transport(*app));
        for (const auto& [id, snapshot] : ready)
            (void)sync::reconcile_existing_client_batch({api, database, tenant, nullptr, nullptr}, id, tenant.device_id,
                                                        snapshot.correlation_id,
                                                        *dd::runtime::require_existing_client_destination(snapshot.destination));
    }

    std::int64_t count(const std::string& sql) {
        auto guard = database->lock();
        auto statement = (**guard).prepare(sql);
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return statement->integer(0).value_or(-1);
    }

    dd::persistence::TenantScope tenant{"user-1", "biz-1", *Uuid::parse("cccccccc-3333-4333-8333-333333333333")};
    dd::db::DocumentDropConnection database;
    std::filesystem::path staging;  // in the test's folder, known once SetUp has made it
    std::map<std::string, std::string> contents;
    std::unique_ptr<fake::DocumentDropPaths> drop = std::make_unique<fake::DocumentDropPaths>(backend, paths);
};

TEST_F(DocumentDropSyncRun, TwentyBatchesThroughFaultsAreAllHandedOffWithEachDocumentOnce) {
    for (int i = 0; i < 20; ++i)
        add_batch(i % 2 ? dd::persistence::DestinationMode::ExistingClient : dd::persistence::DestinationMode::NewClient,
                  1 + i % 3);
    drop->set_hold_for(600ms);
    drop->seed_server_errors(20261216, 0.15, 500);
    drop->inject(DocumentDropEndpoint::UploadDocument, DocumentDropFault::HoldReply, 2);
    drop->inject(DocumentDropEndpoint::UploadExisting, DocumentDropFault::CloseConnection, 2);
    drop->inject(DocumentDropEndpoint::Finalize, DocumentDropFault::HoldReply, 1);

    sync::TransferOptions options;
    options.timeouts.total_base = 300ms;
    sync::SyncWorker worker(sync::SyncWorkerContext{
        nullptr, clock.get(), database,
        std::make_shared<sync::HttpDocumentDropBackend>(*app, lib::commands::http::document_drop_backend_transport(*app),
                                                        options),
        std::make_shared<repo::PasswordMap>(), [this] { return lib::AppResult<dd::persistence::TenantScope>(tenant); },
        lib::platform::make_posix_file_system(), staging, std::make_shared<dd::runtime::Signal>(),
        std::make_shared<dd::runtime::Signal>()});

    const auto refreshes_before = paths->refreshes();
    int executed = 0;
    for (int round = 0; round < 400 && count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state <> "
                                             "'handed_off'") > 0;
         ++round) {
        if (worker.run_cycle() == sync::SyncCycle::Executed) {
            // Now and then the signed-in token is revoked under the worker's feet.
            if (++executed % 9 == 0) backend.revoke_token(stored()->access);
        } else {
            // What the maintenance cycle does meanwhile: the existing-client batches whose uploads
            // all succeeded are asked after, then time moves past every back-off and lease.
            reconcile_existing_client_batches();
            clock->advance(61s);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = 'handed_off'"), 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE sync_issue_code IS NOT NULL"), 0);
    EXPECT_GT(paths->refreshes(), refreshes_before);

    expect_each_document_stored_once();
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_files WHERE file_state <> 'acknowledged'"), 0);
}

}  // namespace sync_run_test

namespace sync_run_test {
// An http base that is not loopback: the request is refused before it leaves, nothing reaches the
// back end under that address or any other, and nothing counts as sent.
TEST_F(DocumentDropSyncRun, ANonLoopbackHttpBaseSendsNothing) {
    add_batch(dd::persistence::DestinationMode::NewClient, 1);
    auto worker = make_worker();
    setenv("LUMENOOK_BACKEND_URL", "http://10.0.0.5:8000", 1);
    const auto before = backend.requests().size();
    for (int i = 0; i < 3; ++i) {
        if (worker->run_cycle() != sync::SyncCycle::Executed) clock->advance(61s);
    }
    setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
    EXPECT_EQ(backend.requests().size(), before);
    EXPECT_TRUE(drop->received().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM operation_request_attempts WHERE outcome = 'succeeded'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = 'handed_off'"), 0);
    // The refusal is an error without a reply: the request waits to be repeated under its key.
    EXPECT_EQ(count("SELECT COUNT(*) FROM operations WHERE kind = 'create_session' AND operation_state = 'ambiguous'"), 1);
}

// Tokens revoked again and again while twenty files go up: each revocation costs one refresh and one
// resend, and the batch is handed off without a sync issue.
TEST_F(DocumentDropSyncRun, RevocationsDuringATwentyFileSyncGiveOneRefreshEachAndNoIssue) {
    add_batch(dd::persistence::DestinationMode::NewClient, 20);
    auto worker = make_worker();
    const auto refreshes_before = paths->refreshes();
    int revoked = 0;
    int executed = 0;
    for (int round = 0; round < 200 && count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = "
                                             "'handed_off'") == 0;
         ++round) {
        if (worker->run_cycle() != sync::SyncCycle::Executed) {
            clock->advance(61s);
            continue;
        }
        if (++executed % 4 == 0) {
            backend.revoke_token(stored()->access);
            ++revoked;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = 'handed_off' AND sync_issue_code IS NULL"),
              1);
    EXPECT_GE(revoked, 5);
    // The last revocation may come after the last request, with nothing left to refresh for.
    const auto refreshes = static_cast<int>(paths->refreshes() - refreshes_before);
    EXPECT_TRUE(refreshes == revoked || refreshes == revoked - 1) << refreshes << " refreshes for " << revoked;
    EXPECT_EQ(count("SELECT COUNT(*) FROM operation_request_attempts WHERE outcome <> 'succeeded'"), 0);
    expect_each_document_stored_once();
}

// A 401 that survives a good refresh stops the batch with authentication_required; the retry command
// sends it on and it is handed off, each document once.
TEST_F(DocumentDropSyncRun, A401AfterAGoodRefreshNeedsSignInAndARetryCompletesTheBatch) {
    auto runtime_state = dd::runtime::make_document_drop_runtime_state();
    app->manage(runtime_state);
    app->manage(std::make_shared<lib::state::AppState>());
    app->manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
        dd::db::DocumentDropPersistenceState{database, std::nullopt}));
    // Workers that only wait for their stop, so the retry's wake starts nothing behind the test.
    for (auto* slot : {runtime_state->sync_worker_slot.get(), runtime_state->maintenance_worker_slot.get()}) {
        auto stop = std::make_shared<dd::runtime::Signal>();
        (**slot->lock()) = dd::runtime::WorkerSlot{
            stop, std::make_shared<dd::runtime::Signal>(), dd::runtime::TaskHandle::spawn([stop] {
                while (!stop->wait_for(*lumenook::common::real_clock(), 1h)) {
                }
            })};
    }
    add_batch(dd::persistence::DestinationMode::NewClient, 2);
    auto worker = make_worker();
    const auto refreshes_before = paths->refreshes();
    drop->inject(DocumentDropEndpoint::UploadDocument, DocumentDropFault::Unauthorized, 2);
    run_until_settled(*worker);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = 'needs_attention' AND "
                    "sync_issue_code = 'authentication_required'"),
              1);
    EXPECT_EQ(paths->refreshes(), refreshes_before + 1);

    lib::commands::CommandTable table;
    lib::commands::document_drop::register_document_drop_commands(table);
    lib::commands::CommandContext context{*app, "retry_document_drop_sync", "main"};
    const auto batch = [&] {
        auto guard = database->lock();
        auto statement = (**guard).prepare("SELECT local_batch_id, revision FROM local_batches");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return std::pair{statement->text(0).value(), statement->integer(1).value()};
    }();
    const auto retried = table.find("retry_document_drop_sync")
                             ->run(context, lib::commands::Json{{"request", {{"localBatchId", batch.first},
                                                                             {"expectedRevision", batch.second}}}});
    ASSERT_TRUE(retried.has_value()) << retried.error().dump();
    run_until_settled(*worker);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_batches WHERE lifecycle_state = 'handed_off' AND sync_issue_code IS NULL"),
              1);
    expect_each_document_stored_once();
    dd::runtime::shutdown_document_drop_workers(*runtime_state, *lumenook::common::real_clock());
}

}  // namespace sync_run_test

// The Document Drop store beside plain SQLite doing the same reads and writes: listing the snapshots of
// 1,000 batches of 20 files, and enqueueing and claiming outbox operations. The plain side is the one
// place outside the store's wrapper that talks to the library itself: it is the baseline.
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <common/random.hpp>

#include "document_drop/db.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"

namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;
using dd::persistence::TenantScope;

namespace {

const TenantScope kScope{"acct", "biz", *dd::Uuid::parse("11111111-2222-4333-8444-555555555555")};

// The store's connection, opened as the host opens it, and a plain connection to the same file for the
// baseline and the fixture rows.
struct Database {
    fs::path dir = fs::temp_directory_path() / ("lumenook-dd-bench-" + lumenook::common::uuid_v4());
    dd::db::Connection connection = open();
    sqlite3* plain = open_plain();

    dd::db::Connection open() {
        fs::create_directories(dir);
        auto c = dd::db::Connection::open((dir / "lumenook.db").string(), dd::db::kDocumentDropOpenOptions);
        (void)dd::db::migrate_document_drop_schema(*c, dir / "lumenook.db");
        return std::move(*c);
    }
    sqlite3* open_plain() {
        sqlite3* db = nullptr;
        sqlite3_open_v2((dir / "lumenook.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
        return db;
    }
    ~Database() {
        sqlite3_close_v2(plain);
        { auto closing = std::move(connection); }  // close before the folder goes
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

void fill_batches(Database& d, int batches, int files) {
    sqlite3* db = d.plain;
    exec(db, "BEGIN");
    sqlite3_stmt* batch = nullptr;
    sqlite3_stmt* file = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, "
                       "business_id, device_id, lifecycle_state, destination_mode, created_at, updated_at, "
                       "display_sequence) VALUES (?1, ?2, ?3, 'acct', 'biz', '11111111-2222-4333-8444-555555555555', "
                       "'awaiting_destination', 'unassigned', ?4, ?4, ?5)",
                       -1, &batch, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, "
                       "device_id, file_state, checksum_sha256, size_bytes, mime_type, source_path, created_at, "
                       "updated_at) VALUES (?1, ?2, 'acct', 'biz', '11111111-2222-4333-8444-555555555555', 'staged', "
                       "'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef', 123456, "
                       "'application/pdf', 'C:\\drop\\f.pdf', '1', '1')",
                       -1, &file, nullptr);
    for (int b = 0; b < batches; ++b) {
        const std::string id = lumenook::common::uuid_v4();
        const std::string when = std::to_string(1700000000000LL + b);
        sqlite3_bind_text(batch, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(batch, 2, lumenook::common::uuid_v4().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(batch, 3, lumenook::common::uuid_v4().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(batch, 4, when.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(batch, 5, b + 1);
        sqlite3_step(batch);
        sqlite3_reset(batch);
        for (int f = 0; f < files; ++f) {
            sqlite3_bind_text(file, 1, lumenook::common::uuid_v4().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(file, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(file);
            sqlite3_reset(file);
        }
    }
    sqlite3_finalize(batch);
    sqlite3_finalize(file);
    exec(db, "COMMIT");
}

void BM_ListSnapshots_Store(benchmark::State& state) {
    Database d;
    fill_batches(d, 1000, 20);
    for (auto _ : state) {
        auto list = dd::repositories::list_batch_snapshots(d.connection, kScope, true);
        std::string text;
        dd::persistence::serialize_batch_snapshots(*list, text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ListSnapshots_Store)->Unit(benchmark::kMillisecond);

// The listing alone, without writing the JSON text.
void BM_ListSnapshots_StoreRecordsOnly(benchmark::State& state) {
    Database d;
    fill_batches(d, 1000, 20);
    for (auto _ : state) benchmark::DoNotOptimize(dd::repositories::list_batch_snapshots(d.connection, kScope, true));
}
BENCHMARK(BM_ListSnapshots_StoreRecordsOnly)->Unit(benchmark::kMillisecond);

// The same queries, read column by column into a text buffer with the raw library.
void BM_ListSnapshots_PlainSqlite(benchmark::State& state) {
    Database d;
    fill_batches(d, 1000, 20);
    sqlite3* db = d.plain;
    sqlite3_stmt *ids, *batch, *pref, *files, *acks;
    sqlite3_prepare_v2(db,
                       "SELECT local_batch_id FROM local_batches WHERE tenant_visibility = 'active' AND lifecycle_state "
                       "NOT IN ('handed_off', 'cancelled') AND account_id = ?1 AND business_id = ?2 AND device_id = ?3 "
                       "ORDER BY updated_at DESC",
                       -1, &ids, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT local_batch_id, candidate_group_id, correlation_id, short_batch_id, account_id, "
                       "business_id, device_id, lifecycle_state, folder_state, destination_mode, destination_client_id, "
                       "destination_tax_year, effective_retention_policy, source_channel, revision, "
                       "secure_handoff_complete, secure_handoff_reconciled_at, secure_handoff_failure_reason, "
                       "new_client_session_id, new_client_client_id, new_client_finalized_at, existing_client_id, "
                       "existing_client_tax_year, server_session_status, server_processing_status, last_reconciled_at, "
                       "sync_issue_code, sync_issue_http_status, sync_issue_actions, sync_acknowledged_count, "
                       "sync_total_count, sync_issue_logical_document_id, cancel_requested, "
                       "destination_client_display_name FROM local_batches WHERE account_id = ?1 AND business_id = "
                       "?2 AND device_id = ?3 AND local_batch_id = ?4",
                       -1, &batch, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT retention_preference FROM account_device_preferences WHERE account_id = ?1 AND "
                       "business_id = ?2 AND device_id = ?3",
                       -1, &pref, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT logical_document_id, file_state, checksum_sha256, size_bytes, mime_type FROM local_files "
                       "INDEXED BY idx_files_batch WHERE account_id = ?1 AND business_id = ?2 AND device_id = ?3 AND "
                       "local_batch_id = ?4",
                       -1, &files, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT logical_document_id, acknowledged_at FROM document_acknowledgements WHERE "
                       "account_id = ?1 AND business_id = ?2 AND device_id = ?3 AND local_batch_id = ?4",
                       -1, &acks, nullptr);
    auto bind_scope = [](sqlite3_stmt* s, int n) {
        sqlite3_bind_text(s, n, "acct", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, n + 1, "biz", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, n + 2, "11111111-2222-4333-8444-555555555555", -1, SQLITE_STATIC);
    };
    auto take = [](std::string& out, sqlite3_stmt* s, int columns) {
        for (int c = 0; c < columns; ++c) {
            const auto* t = sqlite3_column_text(s, c);
            if (t) out.append(reinterpret_cast<const char*>(t));
            out.push_back(',');
        }
    };
    for (auto _ : state) {
        std::vector<std::string> batch_ids;
        bind_scope(ids, 1);
        while (sqlite3_step(ids) == SQLITE_ROW) batch_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(ids, 0)));
        sqlite3_reset(ids);
        std::string text;
        for (const auto& id : batch_ids) {
            for (auto* s : {batch, files, acks}) {
                bind_scope(s, 1);
                sqlite3_bind_text(s, 4, id.c_str(), -1, SQLITE_STATIC);
                while (sqlite3_step(s) == SQLITE_ROW) take(text, s, sqlite3_column_count(s));
                sqlite3_reset(s);
            }
            bind_scope(pref, 1);
            while (sqlite3_step(pref) == SQLITE_ROW) take(text, pref, 1);
            sqlite3_reset(pref);
        }
        benchmark::DoNotOptimize(text);
    }
    for (auto* s : {ids, batch, pref, files, acks}) sqlite3_finalize(s);
}
BENCHMARK(BM_ListSnapshots_PlainSqlite)->Unit(benchmark::kMillisecond);

// Enqueue one batch's outbox (create, 20 uploads, finalize) and claim each operation in sequence order.
constexpr int kFilesPerBatch = 20;

void BM_OutboxEnqueueClaim_Store(benchmark::State& state) {
    Database d;
    fill_batches(d, 1, kFilesPerBatch);
    std::string batch_text;
    std::vector<dd::Uuid> files;
    {
        auto s = d.connection.prepare("SELECT local_batch_id, logical_document_id FROM local_files");
        while (*s->step()) {
            batch_text = *s->text(0);
            files.push_back(*dd::Uuid::parse(*s->text(1)));
        }
    }
    const auto batch = *dd::Uuid::parse(batch_text);
    std::int64_t claimed = 0;
    for (auto _ : state) {
        (void)d.connection.execute_batch("DELETE FROM operations");
        auto tx = dd::db::Transaction::begin(d.connection);
        (void)dd::repositories::plan_batch_operations(d.connection, kScope, batch,
                                                      dd::persistence::DestinationMode::NewClient, files);
        (void)tx->commit();
        while (true) {
            auto claim = d.connection.prepare(
                "UPDATE operations SET operation_state = 'in_flight', claim_token = ?4, claimed_at = ?5 WHERE "
                "operation_id = (SELECT operation_id FROM operations WHERE account_id = ?1 AND business_id = ?2 AND "
                "device_id = ?3 AND operation_state = 'planned' ORDER BY sequence_number LIMIT 1) RETURNING "
                "operation_id");
            dd::persistence::bind_tenant(*claim, kScope, 1);
            claim->bind(4, "token").bind(5, dd::persistence::now_millis_text());
            if (!*claim->step()) break;
            ++claimed;
        }
    }
    state.counters["operations/s"] = benchmark::Counter(static_cast<double>(claimed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutboxEnqueueClaim_Store)->Unit(benchmark::kMicrosecond);

void BM_OutboxEnqueueClaim_PlainSqlite(benchmark::State& state) {
    Database d;
    fill_batches(d, 1, kFilesPerBatch);
    sqlite3* db = d.plain;
    std::string batch;
    std::vector<std::string> files;
    {
        auto s = d.connection.prepare("SELECT local_batch_id, logical_document_id FROM local_files");
        while (*s->step()) {
            batch = *s->text(0);
            files.push_back(*s->text(1));
        }
    }
    sqlite3_stmt *insert, *claim;
    sqlite3_prepare_v2(db,
                       "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
                       "operation_state, idempotency_key, logical_document_id, sequence_number, created_at, "
                       "updated_at) VALUES (?1, ?2, 'acct', 'biz', '11111111-2222-4333-8444-555555555555', ?3, "
                       "'planned', ?4, ?5, ?6, ?7, ?7)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE operations SET operation_state = 'in_flight', claim_token = 'token', claimed_at = ?1 "
                       "WHERE operation_id = (SELECT operation_id FROM operations WHERE account_id = 'acct' AND "
                       "business_id = 'biz' AND device_id = '11111111-2222-4333-8444-555555555555' AND "
                       "operation_state = 'planned' ORDER BY sequence_number LIMIT 1) RETURNING operation_id",
                       -1, &claim, nullptr);
    std::int64_t claimed = 0;
    for (auto _ : state) {
        exec(db, "DELETE FROM operations");
        exec(db, "BEGIN");
        auto add = [&](const char* kind, const std::string& key, const std::string* file, int sequence) {
            const std::string id = lumenook::common::uuid_v4();
            const std::string now = dd::persistence::now_millis_text();
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, batch.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, kind, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, key.c_str(), -1, SQLITE_TRANSIENT);
            if (file) sqlite3_bind_text(insert, 5, file->c_str(), -1, SQLITE_STATIC);
            else sqlite3_bind_null(insert, 5);
            sqlite3_bind_int(insert, 6, sequence);
            sqlite3_bind_text(insert, 7, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        };
        add("create_session", "create-session:" + batch, nullptr, 0);
        int sequence = 1;
        for (const auto& f : files) add("upload_document", "upload:" + batch + ":" + f, &f, sequence++);
        add("finalize_session", "finalize:" + batch, nullptr, sequence);
        exec(db, "COMMIT");
        while (true) {
            const std::string now = dd::persistence::now_millis_text();
            sqlite3_bind_text(claim, 1, now.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(claim);
            sqlite3_reset(claim);
            if (rc != SQLITE_ROW) break;
            ++claimed;
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(claim);
    state.counters["operations/s"] = benchmark::Counter(static_cast<double>(claimed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutboxEnqueueClaim_PlainSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

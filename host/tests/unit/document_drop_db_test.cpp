#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_drop/db.hpp"
#include "document_drop_test_support.hpp"

using namespace document_drop_test;
namespace ddb = lumenook_desktop_lib::document_drop::db;

namespace {

// Rows shaped like a version-1 program stored them; every later version keeps these columns.
void insert_v1_rows(ddb::Connection& c) {
    ASSERT_TRUE(c.execute_batch(R"sql(
INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, device_id,
  lifecycle_state, destination_mode, created_at, updated_at)
VALUES ('aaaaaaaa-0000-4000-8000-000000000001', 'aaaaaaaa-0000-4000-8000-0000000000f1',
        'aaaaaaaa-0000-4000-8000-0000000000c1', 'acct', 'biz', '11111111-2222-4333-8444-555555555555',
        'queued', 'new_client', '1000', '1000');
INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, file_state,
  is_selected_for_send, source_path, created_at, updated_at)
VALUES ('bbbbbbbb-0000-4000-8000-000000000001', 'aaaaaaaa-0000-4000-8000-000000000001', 'acct', 'biz',
        '11111111-2222-4333-8444-555555555555', 'staged', 0, 'C:\drop\a.pdf', '1000', '1000');
INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, business_id, device_id,
  session_document_id, s3forms_id, acknowledged_at, created_at)
VALUES ('bbbbbbbb-0000-4000-8000-000000000001', 'aaaaaaaa-0000-4000-8000-000000000001', 'acct', 'biz',
        '11111111-2222-4333-8444-555555555555', 'cccccccc-0000-4000-8000-000000000001', 42, '2000', '2000');
INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, operation_state,
  idempotency_key, sequence_number, created_at, updated_at)
VALUES ('dddddddd-0000-4000-8000-000000000001', 'aaaaaaaa-0000-4000-8000-000000000001', 'acct', 'biz',
        '11111111-2222-4333-8444-555555555555', 'create_session', 'succeeded',
        'create-session:aaaaaaaa-0000-4000-8000-000000000001', 0, '1000', '1000');
INSERT INTO account_device_preferences (account_id, business_id, device_id, retention_preference, updated_at)
VALUES ('acct', 'biz', '11111111-2222-4333-8444-555555555555', 'remove_after_handoff', '1000');
)sql").has_value());
}

int user_version(ddb::Connection& c) { return static_cast<int>(query_int(c, "PRAGMA user_version")); }

}  // namespace

TEST(DocumentDropDatabase, FreshFileMigratesToTwelveAndMatchesGoldenSchema) {
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
    auto state = ddb::open_document_drop_database();
    ASSERT_FALSE(state.failure_code.has_value()) << *state.failure_code;
    ASSERT_TRUE(state.connection);
    const auto root = dir.path() / "Lumenook Desktop" / "drop";
    EXPECT_TRUE(fs::is_directory(root / "staging"));
    EXPECT_TRUE(fs::is_directory(root / "cache"));
    EXPECT_FALSE(fs::exists(root / "lumenook.db.pre-migration-v0"));

    auto guard = state.connection->lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(user_version(**guard), 12);
    EXPECT_EQ(query_int(**guard, "SELECT value FROM schema_meta WHERE key = 'sqlite_schema_version'"), 12);
    EXPECT_EQ(query_int(**guard, "SELECT COUNT(*) FROM schema_meta WHERE checksum IS NULL"), 1);
    EXPECT_EQ(query_text(**guard, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(**guard, "PRAGMA foreign_keys"), 1);
    expect_golden("schema_v12.sql", schema_dump(**guard));
}

// Every earlier version, made by running its own migrations, reaches 12 with its rows, a backup copy
// of itself, and exactly the schema of a fresh file.
TEST(DocumentDropDatabase, EachEarlierVersionMigratesUpWithRowsIntact) {
    for (int version = 1; version <= 11; ++version) {
        SCOPED_TRACE(version);
        TempDir dir;
        ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
        const auto root = dir.path() / "Lumenook Desktop" / "drop";
        fs::create_directories(root);
        {
            auto c = open_raw(root / "lumenook.db");
            apply_migrations_up_to(c, version);
            insert_v1_rows(c);
        }
        auto state = ddb::open_document_drop_database();
        ASSERT_FALSE(state.failure_code.has_value()) << *state.failure_code;
        auto guard = state.connection->lock();
        ASSERT_TRUE(guard.has_value());
        auto& c = **guard;
        EXPECT_EQ(user_version(c), 12);
        EXPECT_EQ(schema_dump(c), read_file(golden_dir() / "schema_v12.sql"));
        EXPECT_EQ(query_text(c, "SELECT lifecycle_state FROM local_batches"), "queued");
        EXPECT_EQ(query_int(c, "SELECT COALESCE(display_sequence, 0) FROM local_batches"), version < 3 ? 1 : 0);
        EXPECT_EQ(query_int(c, "SELECT cancel_requested FROM local_batches"), 0);
        EXPECT_EQ(query_text(c, "SELECT source_path FROM local_files"), "C:\\drop\\a.pdf");
        // The inclusion back-fill ran only for files that existed before version 2 was applied.
        EXPECT_EQ(query_int(c, "SELECT is_selected_for_send FROM local_files"), version < 2 ? 1 : 0);
        EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM operations"), 1);
        EXPECT_EQ(query_int(c, "SELECT monitoring_enabled FROM account_device_preferences"), 0);
        EXPECT_EQ(query_text(c, "SELECT retention_preference FROM account_device_preferences"),
                  "remove_after_handoff");
        // Acknowledgements stored before version 4 got their stored-document child.
        EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM document_acknowledgement_stored_documents"), version < 4 ? 1 : 0);

        const auto copy = root / ("lumenook.db.pre-migration-v" + std::to_string(version));
        ASSERT_TRUE(fs::exists(copy));
        auto backup = open_raw(copy);
        EXPECT_EQ(user_version(backup), version);
        EXPECT_EQ(query_int(backup, "SELECT COUNT(*) FROM local_files"), 1);
    }
}

TEST(DocumentDropDatabase, FailedMigrationReportsItsVersionAndKeepsEarlierOnes) {
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
    const auto root = dir.path() / "Lumenook Desktop" / "drop";
    fs::create_directories(root);
    {
        auto c = open_raw(root / "lumenook.db");
        apply_migrations_up_to(c, 6);
        // A column that version 7 is about to add already exists, so its script fails.
        ASSERT_TRUE(c.execute_batch("ALTER TABLE local_batches ADD COLUMN sync_issue_logical_document_id TEXT")
                        .has_value());
    }
    auto state = ddb::open_document_drop_database();
    EXPECT_EQ(state.failure_code, "migration_failed_v7");
    EXPECT_FALSE(state.connection);
    auto c = open_raw(root / "lumenook.db");
    EXPECT_EQ(user_version(c), 6);
    EXPECT_EQ(query_int(c, "SELECT value FROM schema_meta WHERE key = 'sqlite_schema_version'"), 6);
    EXPECT_TRUE(fs::exists(root / "lumenook.db.pre-migration-v6"));

    auto direct = ddb::migrate_document_drop_schema(c, root / "lumenook.db");
    ASSERT_FALSE(direct.has_value());
    const auto* failed = std::get_if<ddb::DatabaseError::MigrationFailed>(&direct.error().value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->version, 7);
    EXPECT_TRUE(failed->message.starts_with("sqlite error: ")) << failed->message;
    EXPECT_TRUE(direct.error().display().starts_with("migration to version 7 failed: sqlite error: "));
}

TEST(DocumentDropDatabase, CorruptFileFailsIntegrityAndIsLeftAsItWas) {
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
    const auto file = dir.path() / "Lumenook Desktop" / "drop" / "lumenook.db";
    std::int64_t index_page = 0, page_size = 0;
    {
        auto state = ddb::open_document_drop_database();
        ASSERT_FALSE(state.failure_code.has_value());
        auto guard = state.connection->lock();
        auto& c = **guard;
        insert_v1_rows(c);
        index_page = query_int(c, "SELECT rootpage FROM sqlite_master WHERE name = 'idx_files_batch'");
        page_size = query_int(c, "PRAGMA page_size");
    }
    ASSERT_FALSE(fs::exists(fs::path(file.string() + "-wal")));
    {
        // Overwrite the body of one index page with garbage: the file still opens, the tree does not check.
        std::fstream raw(file, std::ios::in | std::ios::out | std::ios::binary);
        raw.seekp((index_page - 1) * page_size + 8);
        const std::string garbage(static_cast<std::size_t>(page_size - 16), '\x5a');
        raw.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const std::string before = read_file(file);
    auto state = ddb::open_document_drop_database();
    EXPECT_EQ(state.failure_code, "integrity_failed");
    EXPECT_FALSE(state.connection);
    EXPECT_EQ(read_file(file), before);
    EXPECT_FALSE(fs::exists(file.parent_path() / "lumenook.db.pre-migration-v12"));
}

// A file that is no database, or one whose pages no longer check, is known as damaged; the fresh start
// keeps it (with its log) aside under a new name, byte for byte, and opens a new database in its place.
TEST(DocumentDropDatabase, ADamagedFileIsStartedFreshWithTheDamagedOneKeptAside) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases{
        {"not a database", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'x'); }},
        {"a page overwritten", [](const fs::path& file) {
             std::int64_t page = 0, page_size = 0;
             {
                 auto state = ddb::open_document_drop_database();
                 ASSERT_TRUE(state.connection);
                 auto guard = state.connection->lock();
                 insert_v1_rows(**guard);
                 page = query_int(**guard, "SELECT rootpage FROM sqlite_master WHERE name = 'idx_files_batch'");
                 page_size = query_int(**guard, "PRAGMA page_size");
             }
             std::fstream raw(file, std::ios::in | std::ios::out | std::ios::binary);
             raw.seekp((page - 1) * page_size + 8);
             const std::string garbage(static_cast<std::size_t>(page_size - 16), '\x5a');
             raw.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
        const auto root = dir.path() / "Lumenook Desktop" / "drop";
        const auto file = root / "lumenook.db";
        fs::create_directories(root);
        c.damage(file);
        const std::string before = read_file(file);

        auto state = ddb::open_document_drop_database();
        ASSERT_FALSE(state.connection);
        EXPECT_TRUE(ddb::is_damaged_database(state)) << state.failure_code.value_or("");
        std::ofstream(fs::path(file.string() + "-wal"), std::ios::binary) << "a log of the damaged file";
        auto files = lumenook_desktop_lib::platform::make_file_system();
        auto set_aside = ddb::start_fresh_document_drop_database(state, *files, 1234);
        ASSERT_TRUE(set_aside.has_value()) << set_aside.error().display();
        EXPECT_EQ(*set_aside, root / "lumenook.db.damaged-1234");
        EXPECT_EQ(read_file(*set_aside), before);
        EXPECT_EQ(read_file(fs::path(set_aside->string() + "-wal")), "a log of the damaged file");
        ASSERT_TRUE(state.current_connection());
        EXPECT_FALSE(state.current_failure());
        {
            auto guard = state.current_connection()->lock();
            EXPECT_EQ(user_version(**guard), 12);
            EXPECT_EQ(query_text(**guard, "PRAGMA integrity_check"), "ok");
        }
        auto again = ddb::start_fresh_document_drop_database(state, *files, 5678);
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().message, "Document Drop database is not damaged");
        EXPECT_FALSE(fs::exists(root / "lumenook.db.damaged-5678"));
    }
    // A database that only could not be opened for now is no damage: nothing is set aside.
    ddb::DocumentDropPersistenceState unavailable{nullptr, std::string("io_error")};
    EXPECT_FALSE(ddb::is_damaged_database(unavailable));
    auto files = lumenook_desktop_lib::platform::make_file_system();
    EXPECT_FALSE(ddb::start_fresh_document_drop_database(unavailable, *files, 1).has_value());
}

TEST(DocumentDropDatabase, MissingAppDataCreatesNothing) {
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", nullptr);
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    auto state = ddb::open_document_drop_database();
    fs::current_path(previous);
    EXPECT_EQ(state.failure_code, "paths_unavailable");
    EXPECT_FALSE(state.connection);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(ddb::resolve_document_drop_paths().has_value());
}

TEST(DocumentDropDatabase, StartingVersionIsReadFromHeaderOrBookkeeping) {
    struct Case {
        const char* name;
        int user_version;
        const char* meta_sql;  // run after building a version-5 file
        int expected_first_copy;  // -1: no copy
        bool untouched;
    };
    const Case cases[] = {
        {"bookkeeping row only", 0, "", 5, false},
        {"bookkeeping table without the row", 0, "DELETE FROM schema_meta", -1, false},
        {"a later program's file", 13, "", -1, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempDir dir;
        const auto file = dir.path() / "lumenook.db";
        auto c = open_raw(file);
        apply_migrations_up_to(c, 5);
        ASSERT_TRUE(c.execute_batch(std::string(tc.meta_sql) + ";PRAGMA user_version = " +
                                    std::to_string(tc.user_version))
                        .has_value());
        const bool restarts_from_one = std::string(tc.meta_sql).size() > 0;
        if (restarts_from_one) {
            // Starting at 1 again re-runs version 3's ALTER; only a file without that column gets through.
            auto result = ddb::migrate_document_drop_schema(c, file);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(ddb::failure_code_for(result.error()), "migration_failed_v3");
            EXPECT_FALSE(fs::exists(dir.path() / "lumenook.db.pre-migration-v0"));
            continue;
        }
        ASSERT_TRUE(ddb::migrate_document_drop_schema(c, file).has_value());
        EXPECT_EQ(user_version(c), tc.untouched ? 13 : 12);
        if (tc.expected_first_copy > 0) {
            EXPECT_TRUE(fs::exists(dir.path() / ("lumenook.db.pre-migration-v" + std::to_string(tc.expected_first_copy))));
        }
        if (tc.untouched) {
            EXPECT_EQ(query_int(c, "SELECT value FROM schema_meta"), 5);
        }
    }
}

// A backup taken while committed pages are still in the write-ahead log must contain them.
TEST(DocumentDropDatabase, BackupCopyIncludesRowsStillInTheWriteAheadLog) {
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
    const auto root = dir.path() / "Lumenook Desktop" / "drop";
    fs::create_directories(root);
    auto writer = open_raw(root / "lumenook.db");
    ASSERT_TRUE(writer.execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0").has_value());
    apply_migrations_up_to(writer, 8);
    insert_v1_rows(writer);
    ASSERT_TRUE(fs::file_size(fs::path((root / "lumenook.db").string() + "-wal")) > 0);

    auto state = ddb::open_document_drop_database();
    ASSERT_FALSE(state.failure_code.has_value()) << *state.failure_code;
    auto copy = open_raw(root / "lumenook.db.pre-migration-v8");
    EXPECT_EQ(user_version(copy), 8);
    EXPECT_EQ(query_int(copy, "SELECT COUNT(*) FROM local_files"), 1);
}

TEST(DocumentDropDatabase, MigrationBackFills) {
    TempDir dir;
    const auto file = dir.path() / "lumenook.db";
    auto c = open_raw(file);
    apply_migrations_up_to(c, 2);
    ASSERT_TRUE(c.execute_batch(R"sql(
INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, device_id,
  lifecycle_state, destination_mode, created_at, updated_at) VALUES
 ('b', 'g', 'c', 't1', 'x', 'd', 'collecting', 'unassigned', '5', '5'),
 ('a', 'g', 'c', 't1', 'x', 'd', 'collecting', 'unassigned', '5', '5'),
 ('c', 'g', 'c', 't1', 'x', 'd', 'collecting', 'unassigned', '7', '7'),
 ('z', 'g', 'c', 't2', 'x', 'd', 'collecting', 'unassigned', '9', '9');
)sql").has_value());
    apply_migrations_up_to(c, 9, 3);
    ASSERT_TRUE(c.execute_batch(R"sql(
INSERT INTO account_device_preferences (account_id, business_id, device_id, monitoring_enabled, monitoring_paused,
  business_display_name, updated_at) VALUES ('t1', 'x', 'd', NULL, 1, 'Acme', '1');
)sql").has_value());
    ASSERT_TRUE(ddb::migrate_document_drop_schema(c, file).has_value());
    EXPECT_EQ(query_text(c, "SELECT group_concat(local_batch_id || display_sequence, ',') FROM "
                            "(SELECT * FROM local_batches ORDER BY local_batch_id)"),
              "a1,b2,c3,z1");
    EXPECT_EQ(query_text(c, "SELECT monitoring_enabled || '/' || monitoring_paused || '/' || business_display_name "
                            "FROM account_device_preferences"),
              "0/1/Acme");
}

TEST(DocumentDropDatabase, ForeignKeysAndTenantUniqueKeys) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    auto& c = **guard;
    insert_v1_rows(c);
    ASSERT_TRUE(c.execute_batch("INSERT INTO document_acknowledgement_stored_documents (logical_document_id, "
                                "session_document_id, created_at) VALUES ('bbbbbbbb-0000-4000-8000-000000000001', "
                                "'s', '1')")
                    .has_value());
    // The batch still has files, operations and an acknowledgement.
    auto refused = c.execute_batch("DELETE FROM local_batches");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, 19);  // SQLITE_CONSTRAINT
    EXPECT_EQ(refused.error().message, "FOREIGN KEY constraint failed");
    ASSERT_TRUE(c.execute_batch("DELETE FROM document_acknowledgements").has_value());
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM document_acknowledgement_stored_documents"), 0);

    const char* insert_op =
        "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
        "operation_state, idempotency_key, sequence_number, created_at, updated_at) VALUES (?1, "
        "'aaaaaaaa-0000-4000-8000-000000000001', ?2, 'biz', '11111111-2222-4333-8444-555555555555', "
        "'finalize_session', 'planned', 'k', 1, '1', '1')";
    auto first = c.prepare(insert_op);
    ASSERT_TRUE(first->bind_all("op-1", "acct").run().has_value());
    auto again = c.prepare(insert_op);
    auto duplicate = again->bind_all("op-2", "acct").run();
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_TRUE(duplicate.error().is_constraint(ddb::kSqliteConstraintUnique));
    auto other = c.prepare(insert_op);
    EXPECT_TRUE(other->bind_all("op-3", "other-acct").run().has_value());
}

TEST(DocumentDropDatabase, StatementsAreCachedByTheirTextAndColumnsReadInPlace) {
    auto c = ddb::Connection::open(":memory:").value();
    ASSERT_TRUE(c.execute_batch("CREATE TABLE t (a TEXT, b INTEGER, c TEXT); "
                                "INSERT INTO t VALUES ('alpha', 1, NULL), ('beta', 2, 'x');")
                    .has_value());
    const std::string query = "SELECT a, b, c FROM t ORDER BY b";
    {
        // The cache keeps its own copy of the text: the caller's buffer may change or go.
        std::string text = query;
        auto first = c.prepare(text).value();
        text.assign(text.size(), ' ');
        // A second use of the same text while the first is out gets a statement of its own.
        auto second = c.prepare(query).value();
        ASSERT_TRUE(first.step().value());
        ASSERT_TRUE(second.step().value());
        ASSERT_TRUE(second.step().value());
        EXPECT_EQ(first.text_view(0).value(), "alpha");
        EXPECT_EQ(second.text_view(0).value(), "beta");
        auto moved = std::move(first);
        EXPECT_EQ(moved.integer(1).value(), 1);
    }
    // Statements come back reset, whichever of them the cache hands out.
    for (int round = 0; round < 2; ++round) {
        auto again = c.prepare(query).value();
        ASSERT_TRUE(again.step().value());
        EXPECT_EQ(again.text(0).value(), "alpha");
        EXPECT_EQ(again.optional_text_view(2).value(), std::nullopt);
        ASSERT_TRUE(again.step().value());
        EXPECT_EQ(again.optional_text_view(2).value(), std::optional<std::string_view>("x"));
    }

    // The copy-free readers refuse what the copying ones refuse.
    auto row = c.prepare(query).value();
    ASSERT_TRUE(row.step().value());
    struct Case {
        int column;
        ddb::SqliteError::Kind kind;
        std::string display;
    };
    for (const auto& k : std::vector<Case>{{1, ddb::SqliteError::Kind::ColumnType, "invalid column type at index 1: Integer"},
                                           {2, ddb::SqliteError::Kind::ColumnType, "invalid column type at index 2: Null"},
                                           {3, ddb::SqliteError::Kind::ColumnIndex, "invalid column index: 3"}}) {
        SCOPED_TRACE(k.column);
        const auto view = row.text_view(k.column);
        const auto copy = row.text(k.column);
        ASSERT_FALSE(view.has_value());
        ASSERT_FALSE(copy.has_value());
        EXPECT_EQ(view.error().kind, k.kind);
        EXPECT_EQ(view.error().display(), k.display);
        EXPECT_EQ(copy.error().display(), k.display);
    }
    EXPECT_EQ(row.optional_text_view(1).error().kind, ddb::SqliteError::Kind::ColumnType);
}

// The lookups the intake makes once per file are answered from an index: a scan of the file rows made
// a pass over n files cost n² row reads.
TEST(DocumentDropDatabase, PerFileLookupsOfTheIntakeUseAnIndex) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    auto& c = **guard;
    // No ANALYZE: the host never runs it, and statistics of a one-row table would favour a scan.
    insert_v1_rows(c);
    const auto plan = [&](const std::string& sql) {
        auto statement = c.prepare("EXPLAIN QUERY PLAN " + sql).value();
        std::string out;
        while (statement.step().value()) out += statement.text(3).value() + "\n";
        return out;
    };
    const std::string tenant = "account_id = 'acct' AND business_id = 'biz' AND device_id = 'd'";
    struct Case {
        const char* name;
        std::string sql;
        const char* index;
    };
    const Case cases[] = {
        {"the tenant's row of a path", "SELECT * FROM local_files WHERE source_path = 'p' AND " + tenant,
         "idx_files_source_path_tenant"},
        {"whose row a path is", "SELECT account_id FROM local_files WHERE source_path = 'p' LIMIT 1",
         "idx_files_source_path_tenant"},
        {"a sendable file in the batch",
         // The planner takes the tenant's checksum index here unless told: the check names its index.
         "SELECT EXISTS (SELECT 1 FROM local_files INDEXED BY idx_files_batch_state WHERE local_batch_id = 'b' "
         "AND file_state IN ('staged', 'duplicate_warning') AND " + tenant + ")",
         "idx_files_batch_state (local_batch_id=? AND file_state=?)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto found = plan(tc.sql);
        EXPECT_NE(found.find(tc.index), std::string::npos) << found;
        EXPECT_EQ(found.find("SCAN local_files"), std::string::npos) << found;
    }
}

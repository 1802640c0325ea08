#pragma once
// Shared helpers of the Document Drop store tests: scratch folders, a migrated database, the schema
// dump and golden files next to the tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <common/random.hpp>

#include "document_drop/db.hpp"
#include "document_drop/persistence/schema.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"

namespace document_drop_test {

namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;

using TempDir = lumenook_desktop_lib::test_support::TempFolder;

using lumenook_desktop_lib::test_support::ScopedEnv;

inline dd::db::Connection open_raw(const fs::path& file) {
    auto connection = dd::db::Connection::open(file.string());
    EXPECT_TRUE(connection.has_value());
    EXPECT_TRUE(connection->execute_batch("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF").has_value());
    return std::move(*connection);
}

// Runs migrations from..version by hand, with their bookkeeping, as an older program would have left it.
inline void apply_migrations_up_to(dd::db::Connection& connection, int version, int from = 1) {
    for (const auto& m : dd::persistence::document_drop_migrations()) {
        if (m.version > version) break;
        if (m.version < from) continue;
        ASSERT_TRUE(connection.execute_batch(m.script).has_value()) << "version " << m.version;
        ASSERT_TRUE(connection
                        .execute_batch("INSERT OR REPLACE INTO schema_meta (key, value, applied_at) VALUES "
                                       "('sqlite_schema_version', " + std::to_string(m.version) +
                                       ", datetime('now')); PRAGMA user_version = " + std::to_string(m.version))
                        .has_value());
    }
}

// A fully migrated database in `dir`, shared like the host's.
inline dd::db::DocumentDropConnection open_migrated(const fs::path& dir) {
    const fs::path file = dir / "lumenook.db";
    auto connection = open_raw(file);
    EXPECT_TRUE(dd::db::migrate_document_drop_schema(connection, file).has_value());
    return dd::db::share_database_connection(std::move(connection));
}

// Runs statements the test needs as they are written.
inline void execute_sql(dd::db::Connection& connection, const std::string& sql) {
    ASSERT_TRUE(connection.execute_batch(sql).has_value()) << sql;
}

inline std::int64_t query_int(dd::db::Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    EXPECT_TRUE(statement->step_row().has_value()) << sql;
    return statement->integer(0).value_or(-999);
}

inline std::optional<std::string> query_text(dd::db::Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    if (!statement->step().value_or(false)) return std::nullopt;
    return statement->optional_text(0).value_or(std::nullopt);
}

// The first column of every row, "<not text>" where it holds no text.
inline std::vector<std::string> query_texts(dd::db::Connection& connection, const std::string& sql) {
    std::vector<std::string> out;
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    if (!statement) return out;
    while (statement->step().value_or(false)) out.push_back(statement->text(0).value_or("<not text>"));
    return out;
}

// Every schema object, one per line block, in a stable order.
inline std::string schema_dump(dd::db::Connection& connection) {
    auto statement = connection.prepare(
        "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    EXPECT_TRUE(statement.has_value());
    std::string dump;
    while (statement->step().value_or(false)) {
        dump += "-- " + statement->text(0).value() + " " + statement->text(1).value() + " on " +
                statement->text(2).value() + "\n" + statement->text(3).value() + ";\n";
    }
    return dump;
}

inline fs::path golden_dir() { return lumenook_desktop_lib::test_support::golden_folder("document_drop"); }

// Compares `actual` with a golden file; LUMENOOK_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
    lumenook_desktop_lib::test_support::expect_golden_file(golden_dir() / name, actual);
}

using lumenook_desktop_lib::test_support::read_file;

inline dd::persistence::TenantScope scope_a() {
    return {"acct-a", "biz-a", dd::Uuid::parse("11111111-2222-4333-8444-555555555555").value()};
}
inline dd::persistence::TenantScope scope_b() {
    return {"acct-b", "biz-b", dd::Uuid::parse("11111111-2222-4333-8444-555555555555").value()};
}

}  // namespace document_drop_test

#include "document_drop/db.hpp"

#include <cstdlib>
#include <system_error>

#include <sqlite3.h>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "document_drop/persistence/schema.hpp"

namespace lumenook_desktop_lib::document_drop::db {

namespace fs = std::filesystem;

namespace {
const logging::Logger log{kDbLogTarget};
}  // namespace

std::string DatabaseError::display() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Io>) return fmt::format("database I/O error: {}", v.message);
            else if constexpr (std::is_same_v<T, Sqlite>) return fmt::format("sqlite error: {}", v.error.display());
            else if constexpr (std::is_same_v<T, MigrationFailed>)
                return fmt::format("migration to version {} failed: {}", v.version, v.message);
            else return fmt::format("database integrity check failed: {}", v.message);
        },
        value);
}

const SqliteError* DatabaseError::cause() const {
    if (const auto* s = std::get_if<Sqlite>(&value)) return &s->error;
    return nullptr;
}

DbResult<SharedConnection::Guard> SharedConnection::lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return tl::unexpected(DatabaseError::io("database mutex poisoned"));
    return Guard(this, std::move(lock));
}

DocumentDropConnection share_database_connection(Connection connection) {
    return std::make_shared<SharedConnection>(std::move(connection));
}

std::optional<DocumentDropPaths> resolve_document_drop_paths() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (!local || !*local) return std::nullopt;
    DocumentDropPaths paths;
    paths.drop_data_root = fs::path(local) / "Lumenook Desktop" / "drop";
    paths.database_file = paths.drop_data_root / "lumenook.db";
    paths.staging_folder = paths.drop_data_root / "staging";
    paths.cache_folder = paths.drop_data_root / "cache";
    return paths;
}

tl::expected<void, std::string> ensure_document_drop_data_dirs(const DocumentDropPaths& paths) {
    for (const auto* dir : {&paths.staging_folder, &paths.cache_folder, &paths.drop_data_root}) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec) return tl::unexpected(ec.message());
    }
    return {};
}

std::string failure_code_for(const DatabaseError& error) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DatabaseError::Io>) return "io_error";
            else if constexpr (std::is_same_v<T, DatabaseError::Sqlite>) return "sqlite_error";
            else if constexpr (std::is_same_v<T, DatabaseError::MigrationFailed>)
                return fmt::format("migration_failed_v{}", v.version);
            else return "integrity_failed";
        },
        error.value);
}

namespace {

DbResult<std::int32_t> read_current_version(Connection& connection) {
    auto pragma = connection.prepare("PRAGMA user_version");
    if (!pragma) return tl::unexpected(DatabaseError::sqlite(pragma.error()));
    if (auto row = pragma->step_row(); !row) return tl::unexpected(DatabaseError::sqlite(row.error()));
    auto user_version = pragma->integer(0);
    if (!user_version) return tl::unexpected(DatabaseError::sqlite(user_version.error()));
    if (*user_version > 0) return static_cast<std::int32_t>(*user_version);

    auto count = connection.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_meta'");
    if (!count) return tl::unexpected(DatabaseError::sqlite(count.error()));
    if (auto row = count->step_row(); !row) return tl::unexpected(DatabaseError::sqlite(row.error()));
    auto tables = count->integer(0);
    if (!tables) return tl::unexpected(DatabaseError::sqlite(tables.error()));
    if (*tables == 0) return 0;

    // Any fault reading the bookkeeping row means "start from the beginning".
    auto meta = connection.prepare("SELECT value FROM schema_meta WHERE key = 'sqlite_schema_version'");
    if (!meta || !meta->step_row()) return 0;
    auto value = meta->integer(0);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return 0;
    return static_cast<std::int32_t>(*value);
}

// Copies the live database through SQLite's backup API, so pages still in the write-ahead log are
// part of the copy.
tl::expected<void, std::string> backup_database(Connection& source, const fs::path& target) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(fs::path(target.string() + suffix), ec);
        if (ec) return tl::unexpected(ec.message());
    }
    auto destination = Connection::open(target.string(), OpenOptions{.uri = false});
    if (!destination) return tl::unexpected(destination.error().display());
    sqlite3_backup* backup = sqlite3_backup_init(destination->handle(), "main", source.handle(), "main");
    if (!backup) return tl::unexpected(destination->last_error().display());
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) return tl::unexpected(std::string(sqlite3_errstr(step)));
    if (finish != SQLITE_OK) return tl::unexpected(destination->last_error().display());
    return {};
}

DatabaseError migration_failure(std::int32_t version, const SqliteError& error) {
    return DatabaseError{DatabaseError::MigrationFailed{version, DatabaseError::sqlite(error).display()}};
}

}  // namespace

DbResult<void> migrate_document_drop_schema(Connection& connection, const fs::path& database_file) {
    auto current = read_current_version(connection);
    if (!current) return tl::unexpected(current.error());
    if (*current > DOCUMENT_DROP_SQLITE_SCHEMA_VERSION - 1) return {};

    if (*current > 0) {
        std::error_code ec;
        (void)fs::status(database_file, ec);
        if (!ec) {
            const std::string name = database_file.filename().string();
            const fs::path copy = database_file.parent_path() /
                                  fmt::format("{}.pre-migration-v{}", name.empty() ? "lumenook.db" : name, *current);
            if (auto copied = backup_database(connection, copy); !copied)
                return tl::unexpected(DatabaseError::io("backup before migration failed: " + copied.error()));
        }
    }

    for (const auto& migration : persistence::document_drop_migrations()) {
        if (migration.version <= *current) continue;
        auto begun = connection.execute_batch("BEGIN IMMEDIATE");
        if (!begun) return tl::unexpected(DatabaseError::sqlite(begun.error()));
        auto apply = [&]() -> SqlResult<void> {
            if (auto s = connection.execute_batch(migration.script); !s) return s;
            auto upsert = connection.prepare(
                "INSERT INTO schema_meta (key, value, applied_at) VALUES ('sqlite_schema_version', ?1, "
                "datetime('now')) ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                "applied_at = excluded.applied_at");
            if (!upsert) return tl::unexpected(upsert.error());
            if (auto r = upsert->bind(1, static_cast<std::int64_t>(migration.version)).run(); !r)
                return tl::unexpected(r.error());
            // PRAGMA takes no bound parameters; the version is our own constant.
            return connection.execute_batch(fmt::format("PRAGMA user_version = {}", migration.version));
        };
        if (auto applied = apply(); !applied) {
            (void)connection.execute_batch("ROLLBACK");
            return tl::unexpected(migration_failure(migration.version, applied.error()));
        }
        if (auto committed = connection.execute_batch("COMMIT"); !committed)
            return tl::unexpected(DatabaseError::sqlite(committed.error()));
    }
    return {};
}

DbResult<void> check_document_drop_integrity(Connection& connection) {
    auto check = connection.prepare("PRAGMA integrity_check");
    if (!check) return tl::unexpected(DatabaseError::sqlite(check.error()));
    if (auto row = check->step_row(); !row) return tl::unexpected(DatabaseError::sqlite(row.error()));
    auto text = check->text(0);
    if (!text) return tl::unexpected(DatabaseError::sqlite(text.error()));
    if (*text == "ok") return {};
    log.error({{"integrity", *text}}, "Document Drop database integrity check failed");
    return tl::unexpected(DatabaseError{DatabaseError::IntegrityFailed{*text}});
}

namespace {

DbResult<Connection> open_and_prepare(const DocumentDropPaths& paths) {
    if (auto dirs = ensure_document_drop_data_dirs(paths); !dirs) return tl::unexpected(DatabaseError::io(dirs.error()));
    auto connection = Connection::open(paths.database_file.string());
    if (!connection) return tl::unexpected(DatabaseError::sqlite(connection.error()));
    if (auto pragmas = connection->execute_batch(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
            "PRAGMA busy_timeout = 5000;");
        !pragmas)
        return tl::unexpected(DatabaseError::sqlite(pragmas.error()));
    if (auto migrated = migrate_document_drop_schema(*connection, paths.database_file); !migrated)
        return tl::unexpected(migrated.error());
    if (auto checked = check_document_drop_integrity(*connection); !checked) return tl::unexpected(checked.error());
    return std::move(*connection);
}

}  // namespace

DocumentDropPersistenceState open_document_drop_database() {
    auto paths = resolve_document_drop_paths();
    if (!paths) {
        log.warn("Document Drop paths unavailable: app data root not resolved");
        return {nullptr, "paths_unavailable"};
    }
    auto connection = open_and_prepare(*paths);
    if (!connection) {
        log.error({{"error", connection.error().display()}}, "Document Drop persistence unavailable");
        return {nullptr, failure_code_for(connection.error())};
    }
    log.info({{"path", paths->database_file.string()}, {"schema_version", DOCUMENT_DROP_SQLITE_SCHEMA_VERSION}},
             "Document Drop database ready");
    return {share_database_connection(std::move(*connection)), std::nullopt};
}

}  // namespace lumenook_desktop_lib::document_drop::db

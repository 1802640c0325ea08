#include "document_drop/db.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "logging/logging.hpp"
#include "document_drop/persistence/schema.hpp"
#include "platform/environment.hpp"

namespace lumenook_desktop_lib::document_drop::db {

namespace fs = std::filesystem;

namespace {
const logging::Logger log{kDbLogTarget};
}  // namespace

AppError app_error_from_store_error(const DatabaseError& error) { return AppError::internal(error.display()); }

AppResult<DocumentDropConnection> require_document_drop_connection(AppHandle& app) {
    auto persistence = app.try_state<DocumentDropPersistenceState>();
    if (!persistence) return tl::unexpected(AppError::internal("Document Drop persistence state missing"));
    auto connection = persistence->current_connection();
    if (!connection) return tl::unexpected(AppError::internal("Document Drop persistence unavailable"));
    return connection;
}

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
    const auto local = platform::environment_path("LOCALAPPDATA");
    if (!local) return std::nullopt;
    DocumentDropPaths paths;
    paths.drop_data_root = *local / "Lumenook Desktop" / "drop";
    paths.database_file = paths.drop_data_root / "lumenook.db";
    paths.staging_folder = paths.drop_data_root / "staging";
    paths.cache_folder = paths.drop_data_root / "cache";
    return paths;
}

tl::expected<void, std::string> ensure_document_drop_data_dirs(platform::FileSystem& fs, const DocumentDropPaths& paths) {
    for (const auto* dir : {&paths.drop_data_root, &paths.staging_folder, &paths.cache_folder}) {
        if (auto made = fs.create_private_folders(*dir); !made) return tl::unexpected(made.error().description);
    }
    return {};
}

namespace {

bool is_damage_code(const SqliteError& error) {
    return error.kind == SqliteError::Kind::Library &&
           (error.code == kSqliteCorrupt || error.code == kSqliteNotADatabase);
}

constexpr std::string_view kIntegrityFailed = "integrity_failed";
constexpr std::string_view kDatabaseDamaged = "database_damaged";

}  // namespace

std::string failure_code_for(const DatabaseError& error) {
    if (const auto* cause = error.cause(); cause && is_damage_code(*cause)) return std::string(kDatabaseDamaged);
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DatabaseError::Io>) return "io_error";
            else if constexpr (std::is_same_v<T, DatabaseError::Sqlite>) return "sqlite_error";
            else if constexpr (std::is_same_v<T, DatabaseError::MigrationFailed>)
                return fmt::format("migration_failed_v{}", v.version);
            else return std::string(kIntegrityFailed);
        },
        error.value);
}

bool is_damaged_database(const DocumentDropPersistenceState& state) {
    const auto failure = state.current_failure();
    return failure == kIntegrityFailed || failure == kDatabaseDamaged;
}

namespace {

DbResult<std::int32_t> read_current_version(Connection& connection) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto user_version, connection.user_version(), DatabaseError::sqlite);
    if (user_version > 0) return static_cast<std::int32_t>(user_version);

    LUMENOOK_ASSIGN_OR_RETURN(auto count,
                              connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                                 "'schema_meta'"),
                              DatabaseError::sqlite);
    if (auto row = count.step_row(); !row) return tl::unexpected(DatabaseError::sqlite(row.error()));
    LUMENOOK_ASSIGN_OR_RETURN(const auto tables, count.integer(0), DatabaseError::sqlite);
    if (tables == 0) return 0;

    // Any fault reading the bookkeeping row means "start from the beginning".
    auto meta = connection.prepare("SELECT value FROM schema_meta WHERE key = 'sqlite_schema_version'");
    if (!meta || !meta->step_row()) return 0;
    auto value = meta->integer(0);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return 0;
    return static_cast<std::int32_t>(*value);
}

DatabaseError migration_failure(std::int32_t version, const SqliteError& error) {
    // A file found damaged on the way stays known as damaged.
    if (is_damage_code(error)) return DatabaseError::sqlite(error);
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
            if (auto copied = connection.backup_to(copy); !copied)
                return tl::unexpected(DatabaseError::io("backup before migration failed: " + copied.error().display()));
        }
    }

    for (const auto& migration : persistence::document_drop_migrations()) {
        if (migration.version <= *current) continue;
        // Leaving this iteration early rolls the migration back.
        LUMENOOK_ASSIGN_OR_RETURN(auto tx, Transaction::begin(connection, Transaction::Mode::Immediate),
                                  DatabaseError::sqlite);
        auto apply = [&]() -> SqlResult<void> {
            if (auto s = connection.execute_batch(migration.script); !s) return s;
            LUMENOOK_ASSIGN_OR_RETURN(
                auto upsert,
                connection.prepare("INSERT INTO schema_meta (key, value, applied_at) VALUES ('sqlite_schema_version', "
                                   "?1, datetime('now')) ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                                   "applied_at = excluded.applied_at"));
            if (auto r = upsert.bind(1, static_cast<std::int64_t>(migration.version)).run(); !r)
                return tl::unexpected(r.error());
            return connection.set_user_version(migration.version);
        };
        if (auto applied = apply(); !applied)
            return tl::unexpected(migration_failure(migration.version, applied.error()));
        if (auto committed = tx.commit(); !committed) return tl::unexpected(DatabaseError::sqlite(committed.error()));
    }
    return {};
}

DbResult<void> check_document_drop_integrity(Connection& connection) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto verdict, connection.integrity_check(), DatabaseError::sqlite);
    if (verdict == "ok") return {};
    log.error({{"integrity", verdict}}, "Document Drop database integrity check failed");
    return tl::unexpected(DatabaseError{DatabaseError::IntegrityFailed{verdict}});
}

namespace {

DbResult<Connection> open_and_prepare(const DocumentDropPaths& paths) {
    if (auto dirs = ensure_document_drop_data_dirs(*platform::make_file_system(), paths); !dirs)
        return tl::unexpected(DatabaseError::io(dirs.error()));
    auto connection = Connection::open(paths.database_file.string(), kDocumentDropOpenOptions);
    if (!connection) return tl::unexpected(DatabaseError::sqlite(connection.error()));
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

AppResult<fs::path> start_fresh_document_drop_database(DocumentDropPersistenceState& state, platform::FileSystem& files,
                                                       std::uint64_t now_ms) {
    if (!is_damaged_database(state)) return tl::unexpected(AppError::internal("Document Drop database is not damaged"));
    // One fresh start at a time: a second one finds the first's connection.
    std::lock_guard lock(*state.mutex);
    if (state.connection) return tl::unexpected(AppError::internal("Document Drop database is not damaged"));
    auto paths = resolve_document_drop_paths();
    if (!paths) return tl::unexpected(AppError::internal("Document Drop paths unavailable"));

    const fs::path damaged = platform::path_from_text(
        fmt::format("{}.damaged-{}", platform::path_text(paths->database_file), now_ms));
    // The log and the shared-memory file go with their database: a new file beside an old log would
    // take the old pages back.
    for (const auto* suffix : {"", "-wal", "-shm"}) {
        const auto from = platform::path_from_text(platform::path_text(paths->database_file) + suffix);
        if (!files.metadata(from, platform::Links::DoNotFollow)) continue;
        const auto to = platform::path_from_text(platform::path_text(damaged) + suffix);
        if (auto moved = files.rename_replacing(from, to); !moved)
            return tl::unexpected(AppError::internal(
                fmt::format("Document Drop database could not be set aside: {}", moved.error().description)));
    }
    auto connection = open_and_prepare(*paths);
    if (!connection) return tl::unexpected(AppError::internal(connection.error().display()));
    log.info({{"set_aside", platform::path_text(damaged.filename())}}, "Document Drop database started fresh");
    state.connection = share_database_connection(std::move(*connection));
    state.failure_code.reset();
    return damaged;
}

}  // namespace lumenook_desktop_lib::document_drop::db

#pragma once
// The Document Drop database: where its file and folders live, the one start-up open with its
// migrations and integrity check, and the single connection every Document Drop part shares.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "app.hpp"
#include "document_drop/db/sqlite.hpp"
#include "error.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::db {

inline constexpr std::int32_t DOCUMENT_DROP_SQLITE_SCHEMA_VERSION = 12;
inline constexpr std::string_view kDbLogTarget = "lumenook_desktop_lib::document_drop::db";

// How the Document Drop file is opened: a write-ahead log (readers never wait for the writer), commits
// that wait for the disk only at checkpoints (safe with the log), enforced references, and up to 5 s of
// waiting for a lock another process holds.
// The intake records each file of a pass in a savepoint of the pass's transaction: kept in memory,
// their statement journals cost no writes to a temporary file (some twenty pages a file otherwise).
inline constexpr OpenOptions kDocumentDropOpenOptions{.journal = Journal::Wal,
                                                      .synchronous = Synchronous::Normal,
                                                      .foreign_keys = true,
                                                      .temp_store = TempStore::Memory};

struct DocumentDropPaths {
    std::filesystem::path drop_data_root;
    std::filesystem::path database_file;
    std::filesystem::path staging_folder;
    std::filesystem::path cache_folder;
};

struct DatabaseError {
    struct Io {
        std::string message;
    };
    struct Sqlite {
        SqliteError error;
    };
    struct MigrationFailed {
        std::int32_t version;
        std::string message;
    };
    struct IntegrityFailed {
        std::string message;
    };
    std::variant<Io, Sqlite, MigrationFailed, IntegrityFailed> value;

    static DatabaseError io(std::string message) { return {Io{std::move(message)}}; }
    static DatabaseError sqlite(SqliteError error) { return {Sqlite{std::move(error)}}; }
    std::string display() const;
    // The inner SQLite error for the Sqlite variant (its cause in an error chain), else none.
    const SqliteError* cause() const;
};

template <class T>
using DbResult = tl::expected<T, DatabaseError>;

// The one connection of the process behind one mutex. A holder that leaves by an exception while
// holding the lock poisons it; later lock attempts then fail with "database mutex poisoned".
class SharedConnection {
public:
    explicit SharedConnection(Connection connection) : connection_(std::move(connection)) {}

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        Connection& operator*() const { return owner_->connection_; }
        Connection* operator->() const { return &owner_->connection_; }

    private:
        friend class SharedConnection;
        Guard(SharedConnection* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        SharedConnection* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    DbResult<Guard> lock();

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    Connection connection_;
};

using DocumentDropConnection = std::shared_ptr<SharedConnection>;

struct DocumentDropPersistenceState {
    DocumentDropConnection connection;         // present exactly when failure_code is absent
    std::optional<std::string> failure_code;   // "paths_unavailable", "io_error", "sqlite_error",
                                               // "migration_failed_v<N>", "integrity_failed",
                                               // "database_damaged"
    // Guards the two above after start-up: a fresh start after damage sets them anew.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

    DocumentDropConnection current_connection() const {
        std::lock_guard lock(*mutex);
        return connection;
    }
    std::optional<std::string> current_failure() const {
        std::lock_guard lock(*mutex);
        return failure_code;
    }
};

// Absent when LOCALAPPDATA is not set (or empty). Pure path building.
std::optional<DocumentDropPaths> resolve_document_drop_paths();
// The data root, the staging and the cache folders, each one only this user may enter (the staged
// copies are the taxpayers' documents); existing folders are made so too.
tl::expected<void, std::string> ensure_document_drop_data_dirs(platform::FileSystem& fs, const DocumentDropPaths& paths);
DocumentDropPersistenceState open_document_drop_database();
DbResult<void> migrate_document_drop_schema(Connection& connection, const std::filesystem::path& database_file);
DbResult<void> check_document_drop_integrity(Connection& connection);
DocumentDropConnection share_database_connection(Connection connection);

// A store failure as a command error: Internal with the error's display text.
AppError app_error_from_store_error(const DatabaseError& error);
// The shared connection of the registered persistence state: Internal "Document Drop persistence state
// missing" when none is registered, "Document Drop persistence unavailable" when it holds no database.
AppResult<DocumentDropConnection> require_document_drop_connection(AppHandle& app);

// The state code for an error of the opening sequence; "database_damaged" for a file SQLite finds
// malformed or no database at all.
std::string failure_code_for(const DatabaseError& error);
// Whether the state's failure is a damaged file ("integrity_failed", "database_damaged"), which only a
// fresh start mends.
bool is_damaged_database(const DocumentDropPersistenceState& state);

// Replaces a damaged database: the file is set aside beside it as "<name>.damaged-<ms>" (its "-wal"
// and "-shm" files with it, so nothing of it is lost), a new empty one is made in its place, and the
// state holds the new connection from then on. The documents in the drop folder are not touched.
// Answers the name the damaged file was given. Errors (Internal): "Document Drop database is not
// damaged" for any other state (nothing is moved), "Document Drop paths unavailable", the set-aside's
// or the opening's failure (the state keeps its failure; what was set aside stays so).
AppResult<std::filesystem::path> start_fresh_document_drop_database(DocumentDropPersistenceState& state,
                                                                    platform::FileSystem& fs,
                                                                    std::uint64_t now_ms);

}  // namespace lumenook_desktop_lib::document_drop::db

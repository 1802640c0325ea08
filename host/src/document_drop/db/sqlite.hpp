#pragma once
// A thin RAII wrapper over the SQLite C library: one connection with the settings it is opened with,
// prepared statements handed out from a per-connection cache, transactions and savepoints that roll
// back unless committed, the schema version, a WAL-aware backup and the integrity check, and errors as
// values that keep SQLite's extended result codes (the outbox tells constraint failures apart by them).
// Nothing outside this wrapper includes <sqlite3.h> or writes a PRAGMA.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace lumenook_desktop_lib::document_drop::db {

struct SqliteError {
    enum class Kind {
        Library,       // the library answered a non-OK result code
        NoRows,        // a query that must return a row returned none
        ColumnType,    // a column held NULL or another type than the reader asked for
        ColumnIndex,   // the reader asked for a column beyond the row
        Conversion,    // a column's text did not convert to the value the reader wanted
        Io,            // the file system refused (the backup's target)
    };
    Kind kind = Kind::Library;
    int code = 0;           // primary result code (Library only)
    int extended_code = 0;  // extended result code (Library only)
    std::string message;    // the library's message or a description of the column fault
    int column = -1;
    std::string cause;      // Conversion: the display text of the error that refused the value

    std::string display() const;
    bool is_no_rows() const { return kind == Kind::NoRows; }
    bool is_constraint(int extended) const { return kind == Kind::Library && extended_code == extended; }
};

template <class T>
using SqlResult = tl::expected<T, SqliteError>;

inline constexpr int kSqliteConstraintUnique = 2067;
inline constexpr int kSqliteConstraintPrimaryKey = 1555;
// Primary result codes the callers tell apart: a full disk or database, and a damaged or foreign file.
inline constexpr int kSqliteFull = 13;
inline constexpr int kSqliteCorrupt = 11;
inline constexpr int kSqliteNotADatabase = 26;

class Connection;

// A prepared statement borrowed from its connection's cache; it must end before its connection is
// moved or closed.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();  // resets and returns the statement to its connection's cache

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, const std::optional<std::int64_t>& value);

    // Binds the arguments to parameters 1, 2, 3, ...
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    // One step: true when a row is available, false when the statement is done.
    SqlResult<bool> step();
    // Steps to the end; the number of rows changed by the statement.
    SqlResult<std::int64_t> run();
    // Steps once and requires a row ("no rows" otherwise).
    SqlResult<void> step_row();

    SqlResult<std::string> text(int column) const;
    SqlResult<std::optional<std::string>> optional_text(int column) const;
    // The same texts without a copy: valid until the statement steps again, is reset or ends.
    SqlResult<std::string_view> text_view(int column) const;
    SqlResult<std::optional<std::string_view>> optional_text_view(int column) const;
    SqlResult<std::int64_t> integer(int column) const;
    SqlResult<std::optional<std::int64_t>> optional_integer(int column) const;
    int column_count() const;

private:
    friend class Connection;
    using IdleList = std::vector<sqlite3_stmt*>;
    Statement(Connection* connection, IdleList* idle, sqlite3_stmt* stmt);
    SqliteError column_error(SqliteError::Kind kind, int column, std::string message) const;
    SqlResult<int> checked_column(int column) const;

    Connection* connection_;
    IdleList* idle_;  // the cache's list for this statement's text, where it goes back
    sqlite3_stmt* stmt_;
    SqliteError bind_error_;
    bool bind_failed_ = false;
};

// The journal a connection asks for; Unchanged keeps the file's own (a rollback journal for a new file).
enum class Journal { Unchanged, Wal };
// How hard commits wait for the disk; Unchanged keeps the library's default (full).
enum class Synchronous { Unchanged, Off, Normal, Full };
// Where the library keeps its temporary files, the statement journals of savepoints inside a
// transaction among them; Unchanged keeps its default (a file once a journal outgrows a small buffer).
// They only ever undo a statement or savepoint of a running transaction, never a crash.
enum class TempStore { Unchanged, Memory };

struct OpenOptions {
    bool create = true;
    bool uri = true;
    bool no_mutex = true;  // the caller serialises all use (DocumentDropConnection's mutex)
    int busy_timeout_ms = 5000;
    bool read_only = false;
    // Applied once the file is open, in this order; a refusal fails the open.
    Journal journal = Journal::Unchanged;
    Synchronous synchronous = Synchronous::Unchanged;
    bool foreign_keys = false;  // enforce the schema's references
    TempStore temp_store = TempStore::Unchanged;
};

class Connection {
public:
    static SqlResult<Connection> open(std::string_view path, OpenOptions options = {});
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements separated by semicolons.
    SqlResult<void> execute_batch(std::string_view sql);
    // Prepares (or takes from the cache) one statement.
    SqlResult<Statement> prepare(std::string_view sql);
    SqliteError last_error() const;

    // The schema version the file carries in its header (0 for a new file).
    SqlResult<std::int64_t> user_version();
    SqlResult<void> set_user_version(std::int64_t version);
    // Copies the database as it stands (pages still in the write-ahead log included) to `target`,
    // replacing a file there and its journal and log.
    SqlResult<void> backup_to(const std::filesystem::path& target);
    // The integrity check's first line: "ok" for a sound file, else what is wrong.
    SqlResult<std::string> integrity_check();

private:
    friend class Statement;
    explicit Connection(sqlite3* db) : db_(db) {}
    SqlResult<void> apply_settings(const OpenOptions& options);
    void give_back(Statement::IdleList* idle, sqlite3_stmt* stmt);
    void close();

    // Looked up by the caller's text as it is, without copying it into a key first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* db_ = nullptr;
    // Idle prepared statements by their text. Nodes never move, so a statement keeps its list's address.
    std::unordered_map<std::string, Statement::IdleList, TextHash, std::equal_to<>> cache_;
};

// A transaction that rolls back on destruction unless commit() succeeded.
class Transaction {
public:
    enum class Mode { Deferred, Immediate };
    static SqlResult<Transaction> begin(Connection& connection, Mode mode = Mode::Deferred);
    Transaction(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    SqlResult<void> commit();
    void rollback();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

// A named savepoint: nests inside a transaction (or starts one); rolled back to and released on
// destruction unless release() succeeded.
class Savepoint {
public:
    static SqlResult<Savepoint> begin(Connection& connection, std::string name);
    Savepoint(Savepoint&& other) noexcept;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();
    SqlResult<void> release();

private:
    Savepoint(Connection& connection, std::string name) : connection_(&connection), name_(std::move(name)) {}
    Connection* connection_;
    std::string name_;
};

}  // namespace lumenook_desktop_lib::document_drop::db

#include "document_drop/db/sqlite.hpp"

#include <sqlite3.h>

#include <system_error>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

namespace lumenook_desktop_lib::document_drop::db {

namespace {

SqliteError library_error(sqlite3* db, int rc) {
    SqliteError error;
    error.kind = SqliteError::Kind::Library;
    error.code = rc & 0xff;
    error.extended_code = db ? sqlite3_extended_errcode(db) : rc;
    if (error.extended_code == 0 || (error.extended_code & 0xff) != error.code) error.extended_code = rc;
    error.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return error;
}

}  // namespace

std::string SqliteError::display() const {
    switch (kind) {
        case Kind::Library: return message;
        case Kind::NoRows: return "query returned no rows";
        case Kind::ColumnType: return fmt::format("invalid column type at index {}: {}", column, message);
        case Kind::ColumnIndex: return fmt::format("invalid column index: {}", column);
        case Kind::Conversion:
            return fmt::format("conversion error from type text at index {}: {}", column, cause);
        case Kind::Io: return message;
    }
    return message;
}

// ---- Statement ----

Statement::Statement(Connection* connection, IdleList* idle, sqlite3_stmt* stmt)
    : connection_(connection), idle_(idle), stmt_(stmt) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      idle_(other.idle_),
      stmt_(other.stmt_),
      bind_error_(std::move(other.bind_error_)),
      bind_failed_(other.bind_failed_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    connection_->give_back(idle_, stmt_);
}


Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK && !bind_failed_) {
        bind_failed_ = true;
        bind_error_ = library_error(connection_->db_, rc);
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && !bind_failed_) {
        bind_failed_ = true;
        bind_error_ = library_error(connection_->db_, rc);
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK && !bind_failed_) {
        bind_failed_ = true;
        bind_error_ = library_error(connection_->db_, rc);
    }
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

SqlResult<bool> Statement::step() {
    if (bind_failed_) return tl::unexpected(bind_error_);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return tl::unexpected(library_error(connection_->db_, rc));
}

SqlResult<std::int64_t> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) return tl::unexpected(row.error());
        if (!*row) break;
    }
    return static_cast<std::int64_t>(sqlite3_changes64(connection_->db_));
}

SqlResult<void> Statement::step_row() {
    auto row = step();
    if (!row) return tl::unexpected(row.error());
    if (!*row) {
        SqliteError error;
        error.kind = SqliteError::Kind::NoRows;
        error.message = "query returned no rows";
        return tl::unexpected(error);
    }
    return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

SqliteError Statement::column_error(SqliteError::Kind kind, int column, std::string message) const {
    SqliteError error;
    error.kind = kind;
    error.column = column;
    error.message = std::move(message);
    return error;
}

SqlResult<int> Statement::checked_column(int column) const {
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        return tl::unexpected(column_error(SqliteError::Kind::ColumnIndex, column, "column index out of range"));
    return sqlite3_column_type(stmt_, column);
}

namespace {
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}
}  // namespace

SqlResult<std::string_view> Statement::text_view(int column) const {
    LUMENOOK_ASSIGN_OR_RETURN(const int type, checked_column(column));
    if (type != SQLITE_TEXT) return tl::unexpected(column_error(SqliteError::Kind::ColumnType, column, type_name(type)));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

SqlResult<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
    LUMENOOK_ASSIGN_OR_RETURN(const int type, checked_column(column));
    if (type == SQLITE_NULL) return std::optional<std::string_view>{};
    LUMENOOK_ASSIGN_OR_RETURN(const auto value, text_view(column));
    return std::optional<std::string_view>(value);
}

SqlResult<std::string> Statement::text(int column) const {
    return text_view(column).map([](std::string_view value) { return std::string(value); });
}

SqlResult<std::optional<std::string>> Statement::optional_text(int column) const {
    return optional_text_view(column).map([](std::optional<std::string_view> value) {
        return value ? std::optional<std::string>(std::in_place, *value) : std::nullopt;
    });
}

SqlResult<std::int64_t> Statement::integer(int column) const {
    LUMENOOK_ASSIGN_OR_RETURN(const int type, checked_column(column));
    if (type != SQLITE_INTEGER)
        return tl::unexpected(column_error(SqliteError::Kind::ColumnType, column, type_name(type)));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

SqlResult<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    LUMENOOK_ASSIGN_OR_RETURN(const int type, checked_column(column));
    if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
    LUMENOOK_ASSIGN_OR_RETURN(const auto value, integer(column));
    return std::optional<std::int64_t>(value);
}

// ---- Connection ----

SqlResult<Connection> Connection::open(std::string_view path, OpenOptions options) {
    if (path.find('\0') != std::string_view::npos) {
        SqliteError error;
        error.kind = SqliteError::Kind::Library;
        error.code = error.extended_code = SQLITE_MISUSE;
        error.message = "database path contains a NUL character";
        return tl::unexpected(error);
    }
    int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
    if (options.uri) flags |= SQLITE_OPEN_URI;
    flags |= options.no_mutex ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    const std::string path_text(path);
    const int rc = sqlite3_open_v2(path_text.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqliteError error = library_error(db, rc);
        sqlite3_close_v2(db);
        return tl::unexpected(error);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busy_timeout_ms);
    Connection connection(db);
    if (auto applied = connection.apply_settings(options); !applied) return tl::unexpected(applied.error());
    return connection;
}

SqlResult<void> Connection::apply_settings(const OpenOptions& options) {
    std::string pragmas;
    if (options.journal == Journal::Wal) pragmas += "PRAGMA journal_mode = WAL;";
    switch (options.synchronous) {
        case Synchronous::Unchanged: break;
        case Synchronous::Off: pragmas += "PRAGMA synchronous = OFF;"; break;
        case Synchronous::Normal: pragmas += "PRAGMA synchronous = NORMAL;"; break;
        case Synchronous::Full: pragmas += "PRAGMA synchronous = FULL;"; break;
    }
    if (options.foreign_keys) pragmas += "PRAGMA foreign_keys = ON;";
    if (options.temp_store == TempStore::Memory) pragmas += "PRAGMA temp_store = MEMORY;";
    if (pragmas.empty()) return {};
    return execute_batch(pragmas);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    for (auto& [sql, stmts] : cache_)
        for (auto* stmt : stmts) sqlite3_finalize(stmt);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

SqlResult<void> Connection::execute_batch(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        SqliteError error = library_error(db_, rc);
        if (message) error.message = message;
        sqlite3_free(message);
        return tl::unexpected(error);
    }
    return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.empty()) {
        sqlite3_stmt* stmt = it->second.back();
        it->second.pop_back();
        return Statement(this, &it->second, stmt);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return tl::unexpected(library_error(db_, rc));
    }
    if (it == cache_.end()) it = cache_.emplace(std::string(sql), Statement::IdleList{}).first;
    return Statement(this, &it->second, stmt);
}

void Connection::give_back(Statement::IdleList* idle, sqlite3_stmt* stmt) {
    if (!db_) {
        sqlite3_finalize(stmt);
        return;
    }
    idle->push_back(stmt);
}

SqliteError Connection::last_error() const { return library_error(db_, sqlite3_errcode(db_)); }

SqlResult<std::int64_t> Connection::user_version() {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement, prepare("PRAGMA user_version"));
    if (auto row = statement.step_row(); !row) return tl::unexpected(row.error());
    return statement.integer(0);
}

SqlResult<void> Connection::set_user_version(std::int64_t version) {
    // A PRAGMA takes no bound parameters; the number is formatted, never text from outside.
    return execute_batch(fmt::format("PRAGMA user_version = {}", version));
}

SqlResult<std::string> Connection::integrity_check() {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement, prepare("PRAGMA integrity_check"));
    if (auto row = statement.step_row(); !row) return tl::unexpected(row.error());
    return statement.text(0);
}

SqlResult<void> Connection::backup_to(const std::filesystem::path& target) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(std::filesystem::path(target.string() + suffix), ec);
        if (ec) {
            SqliteError error;
            error.kind = SqliteError::Kind::Io;
            error.message = ec.message();
            return tl::unexpected(error);
        }
    }
    auto destination = Connection::open(target.string(), OpenOptions{.uri = false});
    if (!destination) return tl::unexpected(destination.error());
    sqlite3_backup* backup = sqlite3_backup_init(destination->db_, "main", db_, "main");
    if (!backup) return tl::unexpected(destination->last_error());
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        SqliteError error;
        error.kind = SqliteError::Kind::Library;
        error.code = step & 0xff;
        error.extended_code = step;
        error.message = sqlite3_errstr(step);
        return tl::unexpected(error);
    }
    if (finish != SQLITE_OK) return tl::unexpected(destination->last_error());
    return {};
}

// ---- Transaction ----

SqlResult<Transaction> Transaction::begin(Connection& connection, Mode mode) {
    auto started = connection.execute_batch(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!started) return tl::unexpected(started.error());
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
}

Transaction::~Transaction() { rollback(); }

SqlResult<void> Transaction::commit() {
    if (!connection_) return {};
    auto done = connection_->execute_batch("COMMIT");
    if (done) connection_ = nullptr;
    return done;
}

void Transaction::rollback() {
    if (!connection_) return;
    (void)connection_->execute_batch("ROLLBACK");
    connection_ = nullptr;
}

// ---- Savepoint ----

SqlResult<Savepoint> Savepoint::begin(Connection& connection, std::string name) {
    auto started = connection.execute_batch(fmt::format("SAVEPOINT \"{}\"", name));
    if (!started) return tl::unexpected(started.error());
    return Savepoint(connection, std::move(name));
}

Savepoint::Savepoint(Savepoint&& other) noexcept : connection_(other.connection_), name_(std::move(other.name_)) {
    other.connection_ = nullptr;
}

Savepoint::~Savepoint() {
    if (!connection_) return;
    (void)connection_->execute_batch(fmt::format("ROLLBACK TO \"{0}\"; RELEASE \"{0}\"", name_));
}

SqlResult<void> Savepoint::release() {
    if (!connection_) return {};
    auto done = connection_->execute_batch(fmt::format("RELEASE \"{}\"", name_));
    if (done) connection_ = nullptr;
    return done;
}

}  // namespace lumenook_desktop_lib::document_drop::db

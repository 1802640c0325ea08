#pragma once
// How query rows become records: file rows, the batch row of the snapshot loader and outbox rows.
#include <cstdint>
#include <optional>
#include <string>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

struct LocalFileRecord {
    Uuid logical_document_id;
    Uuid local_batch_id;
    std::string account_id;
    std::string business_id;
    Uuid device_id;
    FileState file_state = FileState::Detected;
    std::string source_path;
    std::optional<std::string> staging_path;
    std::optional<std::string> checksum_sha256;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> mime_type;
    std::optional<Uuid> duplicate_of_logical_document_id;
    std::optional<AttentionReason> attention_reason;
    std::optional<std::string> source_file_identity;
    bool operator==(const LocalFileRecord&) const = default;
};

inline LocalFileRecord clone_local_file_record(const LocalFileRecord& record) { return record; }

struct OperationRow {
    Uuid operation_id;
    OperationKind kind = OperationKind::CreateSession;
    OperationState operation_state = OperationState::Planned;
    std::string idempotency_key;
    std::optional<Uuid> logical_document_id;
};

struct BatchRow {
    std::string candidate_group_id;
    std::string correlation_id;
    std::optional<std::string> short_batch_id;
    std::string lifecycle_state;
    std::optional<std::string> folder_state;
    std::string destination_mode;
    std::optional<std::string> destination_client_id;
    std::optional<std::int64_t> destination_tax_year;
    std::optional<std::string> effective_retention_policy;
    std::optional<std::string> source_channel;
    std::int64_t revision = 0;
    bool secure_handoff_complete = false;
    std::optional<std::string> secure_handoff_reconciled_at;
    std::optional<std::string> secure_handoff_failure_reason;
    std::optional<std::string> new_client_session_id;
    std::optional<std::string> new_client_client_id;
    std::optional<std::string> new_client_finalized_at;
    std::optional<std::string> existing_client_id;
    std::optional<std::int64_t> existing_client_tax_year;
    std::optional<std::string> server_session_status;
    std::optional<std::string> server_processing_status;
    std::optional<std::string> last_reconciled_at;
    std::optional<std::string> sync_issue_code;
    std::optional<std::int64_t> sync_issue_http_status;
    std::optional<std::string> sync_issue_actions;
    std::optional<std::int64_t> sync_acknowledged_count;
    std::optional<std::int64_t> sync_total_count;
    std::optional<std::string> sync_issue_logical_document_id;
    bool cancel_requested = false;
    std::optional<std::string> destination_client_display_name;
};

// The column-conversion failure of the binding, with the lifecycle error as its cause.
template <class T>
db::SqlResult<T> wrap_enum_conversion_error(tl::expected<T, LifecycleError> parsed) {
    if (parsed) return std::move(*parsed);
    db::SqliteError error;
    error.kind = db::SqliteError::Kind::Conversion;
    error.column = 0;
    error.message = "Text";
    error.cause = parsed.error().display();
    return tl::unexpected(error);
}

// The eleven file columns, in the order map_local_file_row reads them.
inline constexpr const char* kLocalFileColumns =
    "logical_document_id, local_batch_id, file_state, source_path, staging_path, checksum_sha256, size_bytes, "
    "mime_type, duplicate_of_logical_document_id, attention_reason, source_file_identity";

// Fills every field but the tenant columns.
db::SqlResult<LocalFileRecord> map_local_file_row(const db::Statement& row);
LocalFileRecord build_local_file_record(LocalFileRecord mapped, const TenantScope& scope);
// Steps the prepared, bound statement once: the mapped first row, "no rows", or the failure.
db::SqlResult<LocalFileRecord> query_local_file_row(db::Statement& statement);

db::SqlResult<BatchRow> map_batch_row(const db::Statement& row);

// Outbox rows are read leniently: damaged words and ids fall back instead of failing.
db::SqlResult<OperationRow> map_operation_row(const db::Statement& row);
db::SqlResult<OperationRow> query_operation_rows(db::Statement& statement);

// Statement helpers of the repositories: a binding failure as the repositories report it, a one-number
// query, and a write that answers how many rows it changed.
inline LifecycleError sql_error(db::SqliteError error) { return LifecycleError::sqlite(std::move(error)); }
StoreResult<std::int64_t> query_single_integer(db::SqlResult<db::Statement>& statement);
StoreResult<std::int64_t> run_changes(db::SqlResult<db::Statement>& statement);

}  // namespace lumenook_desktop_lib::document_drop::persistence

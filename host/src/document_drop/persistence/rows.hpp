#pragma once
// How query rows become records: file rows, the batch row of the snapshot loader and outbox rows. Each
// table's column list sits beside the reader whose positional indices follow it; a query selects the
// list as it stands, so the two cannot drift apart.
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

// The batch columns in CREATE order, the order map_batch_row reads them (the tenant columns, 4 to 6,
// are skipped: the scope the query was bound with is the row's).
inline constexpr const char* kBatchColumns =
    "local_batch_id, candidate_group_id, correlation_id, short_batch_id, account_id, business_id, device_id, "
    "lifecycle_state, folder_state, destination_mode, destination_client_id, destination_tax_year, "
    "effective_retention_policy, source_channel, revision, secure_handoff_complete, secure_handoff_reconciled_at, "
    "secure_handoff_failure_reason, new_client_session_id, new_client_client_id, new_client_finalized_at, "
    "existing_client_id, existing_client_tax_year, server_session_status, server_processing_status, "
    "last_reconciled_at, sync_issue_code, sync_issue_http_status, sync_issue_actions, sync_acknowledged_count, "
    "sync_total_count, sync_issue_logical_document_id, cancel_requested, destination_client_display_name";
db::SqlResult<BatchRow> map_batch_row(const db::Statement& row);

// The outbox columns, in the order map_operation_row reads them.
inline constexpr const char* kOperationColumns =
    "operation_id, kind, operation_state, idempotency_key, logical_document_id";
// Outbox rows are read leniently: damaged words and ids fall back instead of failing.
db::SqlResult<OperationRow> map_operation_row(const db::Statement& row);
db::SqlResult<OperationRow> query_operation_rows(db::Statement& statement);

// Statement helpers of the repositories: a binding failure as the repositories report it, a one-number
// query, and a write that answers how many rows it changed.
inline LifecycleError sql_error(db::SqliteError error) { return LifecycleError::sqlite(std::move(error)); }
StoreResult<std::int64_t> query_single_integer(db::SqlResult<db::Statement>& statement);
StoreResult<std::int64_t> run_changes(db::SqlResult<db::Statement>& statement);

}  // namespace lumenook_desktop_lib::document_drop::persistence

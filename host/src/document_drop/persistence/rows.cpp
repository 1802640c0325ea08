#include "document_drop/persistence/rows.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

using db::SqlResult;

#define TRY_ASSIGN(target, expr)                                      \
    do {                                                              \
        auto _value = (expr);                                         \
        if (!_value) return tl::unexpected(std::move(_value.error())); \
        target = std::move(*_value);                                  \
    } while (0)

SqlResult<LocalFileRecord> map_local_file_row(const db::Statement& row) {
    LocalFileRecord record;
    std::string text;
    TRY_ASSIGN(text, row.text(0));
    TRY_ASSIGN(record.logical_document_id, wrap_enum_conversion_error(parse_stored_id(text)));
    TRY_ASSIGN(text, row.text(1));
    TRY_ASSIGN(record.local_batch_id, wrap_enum_conversion_error(parse_stored_id(text)));
    TRY_ASSIGN(text, row.text(2));
    TRY_ASSIGN(record.file_state, wrap_enum_conversion_error(parse_file_state(text)));
    TRY_ASSIGN(record.source_path, row.text(3));
    TRY_ASSIGN(record.staging_path, row.optional_text(4));
    TRY_ASSIGN(record.checksum_sha256, row.optional_text(5));
    TRY_ASSIGN(record.size_bytes, row.optional_integer(6));
    TRY_ASSIGN(record.mime_type, row.optional_text(7));
    std::optional<std::string> optional;
    TRY_ASSIGN(optional, row.optional_text(8));
    if (optional) TRY_ASSIGN(record.duplicate_of_logical_document_id, wrap_enum_conversion_error(parse_stored_id(*optional)));
    TRY_ASSIGN(optional, row.optional_text(9));
    if (optional) record.attention_reason = parse_attention_reason(*optional);
    TRY_ASSIGN(record.source_file_identity, row.optional_text(10));
    return record;
}

LocalFileRecord build_local_file_record(LocalFileRecord mapped, const TenantScope& scope) {
    mapped.account_id = scope.account_id;
    mapped.business_id = scope.business_id;
    mapped.device_id = scope.device_id;
    return mapped;
}

SqlResult<LocalFileRecord> query_local_file_row(db::Statement& statement) {
    if (auto row = statement.step_row(); !row) return tl::unexpected(row.error());
    return map_local_file_row(statement);
}

SqlResult<BatchRow> map_batch_row(const db::Statement& row) {
    BatchRow b;
    std::int64_t flag = 0;
    TRY_ASSIGN(b.candidate_group_id, row.text(1));
    TRY_ASSIGN(b.correlation_id, row.text(2));
    TRY_ASSIGN(b.short_batch_id, row.optional_text(3));
    TRY_ASSIGN(b.lifecycle_state, row.text(7));
    TRY_ASSIGN(b.folder_state, row.optional_text(8));
    TRY_ASSIGN(b.destination_mode, row.text(9));
    TRY_ASSIGN(b.destination_client_id, row.optional_text(10));
    TRY_ASSIGN(b.destination_tax_year, row.optional_integer(11));
    TRY_ASSIGN(b.effective_retention_policy, row.optional_text(12));
    TRY_ASSIGN(b.source_channel, row.optional_text(13));
    TRY_ASSIGN(b.revision, row.integer(14));
    TRY_ASSIGN(flag, row.integer(15));
    b.secure_handoff_complete = flag != 0;
    TRY_ASSIGN(b.secure_handoff_reconciled_at, row.optional_text(16));
    TRY_ASSIGN(b.secure_handoff_failure_reason, row.optional_text(17));
    TRY_ASSIGN(b.new_client_session_id, row.optional_text(18));
    TRY_ASSIGN(b.new_client_client_id, row.optional_text(19));
    TRY_ASSIGN(b.new_client_finalized_at, row.optional_text(20));
    TRY_ASSIGN(b.existing_client_id, row.optional_text(21));
    TRY_ASSIGN(b.existing_client_tax_year, row.optional_integer(22));
    TRY_ASSIGN(b.server_session_status, row.optional_text(23));
    TRY_ASSIGN(b.server_processing_status, row.optional_text(24));
    TRY_ASSIGN(b.last_reconciled_at, row.optional_text(25));
    TRY_ASSIGN(b.sync_issue_code, row.optional_text(26));
    TRY_ASSIGN(b.sync_issue_http_status, row.optional_integer(27));
    TRY_ASSIGN(b.sync_issue_actions, row.optional_text(28));
    TRY_ASSIGN(b.sync_acknowledged_count, row.optional_integer(29));
    TRY_ASSIGN(b.sync_total_count, row.optional_integer(30));
    TRY_ASSIGN(b.sync_issue_logical_document_id, row.optional_text(31));
    TRY_ASSIGN(flag, row.integer(32));
    b.cancel_requested = flag != 0;
    TRY_ASSIGN(b.destination_client_display_name, row.optional_text(33));
    return b;
}

SqlResult<OperationRow> map_operation_row(const db::Statement& row) {
    OperationRow op;
    std::string text;
    TRY_ASSIGN(text, row.text(0));
    op.operation_id = Uuid::parse(text).value_or(Uuid{});
    TRY_ASSIGN(text, row.text(1));
    op.kind = enum_from_word<OperationKind>(kOperationKindWords, text).value_or(OperationKind::CreateSession);
    TRY_ASSIGN(text, row.text(2));
    op.operation_state = enum_from_word<OperationState>(kOperationStateWords, text).value_or(OperationState::Planned);
    TRY_ASSIGN(op.idempotency_key, row.text(3));
    std::optional<std::string> file;
    TRY_ASSIGN(file, row.optional_text(4));
    if (file) {
        if (auto id = Uuid::parse(*file)) op.logical_document_id = *id;
    }
    return op;
}

SqlResult<OperationRow> query_operation_rows(db::Statement& statement) {
    if (auto row = statement.step_row(); !row) return tl::unexpected(row.error());
    return map_operation_row(statement);
}

StoreResult<std::int64_t> query_single_integer(db::SqlResult<db::Statement>& statement) {
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    if (auto row = statement->step_row(); !row) return tl::unexpected(sql_error(row.error()));
    auto value = statement->integer(0);
    if (!value) return tl::unexpected(sql_error(value.error()));
    return *value;
}

StoreResult<std::int64_t> run_changes(db::SqlResult<db::Statement>& statement) {
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    auto changed = statement->run();
    if (!changed) return tl::unexpected(sql_error(changed.error()));
    return *changed;
}

}  // namespace lumenook_desktop_lib::document_drop::persistence

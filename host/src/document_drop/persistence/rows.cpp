#include "document_drop/persistence/rows.hpp"

#include <common/assign_or_return.hpp>

namespace lumenook_desktop_lib::document_drop::persistence {

using db::SqlResult;

SqlResult<LocalFileRecord> map_local_file_row(const db::Statement& row) {
    LocalFileRecord record;
    std::string text;
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(0));
    LUMENOOK_ASSIGN_OR_RETURN(record.logical_document_id, wrap_enum_conversion_error(parse_stored_id(text)));
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(1));
    LUMENOOK_ASSIGN_OR_RETURN(record.local_batch_id, wrap_enum_conversion_error(parse_stored_id(text)));
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(2));
    LUMENOOK_ASSIGN_OR_RETURN(record.file_state, wrap_enum_conversion_error(parse_file_state(text)));
    LUMENOOK_ASSIGN_OR_RETURN(record.source_path, row.text(3));
    LUMENOOK_ASSIGN_OR_RETURN(record.staging_path, row.optional_text(4));
    LUMENOOK_ASSIGN_OR_RETURN(record.checksum_sha256, row.optional_text(5));
    LUMENOOK_ASSIGN_OR_RETURN(record.size_bytes, row.optional_integer(6));
    LUMENOOK_ASSIGN_OR_RETURN(record.mime_type, row.optional_text(7));
    std::optional<std::string> optional;
    LUMENOOK_ASSIGN_OR_RETURN(optional, row.optional_text(8));
    if (optional) {
        LUMENOOK_ASSIGN_OR_RETURN(record.duplicate_of_logical_document_id,
                                  wrap_enum_conversion_error(parse_stored_id(*optional)));
    }
    LUMENOOK_ASSIGN_OR_RETURN(optional, row.optional_text(9));
    if (optional) record.attention_reason = parse_attention_reason(*optional);
    LUMENOOK_ASSIGN_OR_RETURN(record.source_file_identity, row.optional_text(10));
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
    LUMENOOK_ASSIGN_OR_RETURN(b.candidate_group_id, row.text(1));
    LUMENOOK_ASSIGN_OR_RETURN(b.correlation_id, row.text(2));
    LUMENOOK_ASSIGN_OR_RETURN(b.short_batch_id, row.optional_text(3));
    LUMENOOK_ASSIGN_OR_RETURN(b.lifecycle_state, row.text(7));
    LUMENOOK_ASSIGN_OR_RETURN(b.folder_state, row.optional_text(8));
    LUMENOOK_ASSIGN_OR_RETURN(b.destination_mode, row.text(9));
    LUMENOOK_ASSIGN_OR_RETURN(b.destination_client_id, row.optional_text(10));
    LUMENOOK_ASSIGN_OR_RETURN(b.destination_tax_year, row.optional_integer(11));
    LUMENOOK_ASSIGN_OR_RETURN(b.effective_retention_policy, row.optional_text(12));
    LUMENOOK_ASSIGN_OR_RETURN(b.source_channel, row.optional_text(13));
    LUMENOOK_ASSIGN_OR_RETURN(b.revision, row.integer(14));
    LUMENOOK_ASSIGN_OR_RETURN(flag, row.integer(15));
    b.secure_handoff_complete = flag != 0;
    LUMENOOK_ASSIGN_OR_RETURN(b.secure_handoff_reconciled_at, row.optional_text(16));
    LUMENOOK_ASSIGN_OR_RETURN(b.secure_handoff_failure_reason, row.optional_text(17));
    LUMENOOK_ASSIGN_OR_RETURN(b.new_client_session_id, row.optional_text(18));
    LUMENOOK_ASSIGN_OR_RETURN(b.new_client_client_id, row.optional_text(19));
    LUMENOOK_ASSIGN_OR_RETURN(b.new_client_finalized_at, row.optional_text(20));
    LUMENOOK_ASSIGN_OR_RETURN(b.existing_client_id, row.optional_text(21));
    LUMENOOK_ASSIGN_OR_RETURN(b.existing_client_tax_year, row.optional_integer(22));
    LUMENOOK_ASSIGN_OR_RETURN(b.server_session_status, row.optional_text(23));
    LUMENOOK_ASSIGN_OR_RETURN(b.server_processing_status, row.optional_text(24));
    LUMENOOK_ASSIGN_OR_RETURN(b.last_reconciled_at, row.optional_text(25));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_issue_code, row.optional_text(26));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_issue_http_status, row.optional_integer(27));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_issue_actions, row.optional_text(28));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_acknowledged_count, row.optional_integer(29));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_total_count, row.optional_integer(30));
    LUMENOOK_ASSIGN_OR_RETURN(b.sync_issue_logical_document_id, row.optional_text(31));
    LUMENOOK_ASSIGN_OR_RETURN(flag, row.integer(32));
    b.cancel_requested = flag != 0;
    LUMENOOK_ASSIGN_OR_RETURN(b.destination_client_display_name, row.optional_text(33));
    return b;
}

SqlResult<OperationRow> map_operation_row(const db::Statement& row) {
    OperationRow op;
    std::string text;
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(0));
    op.operation_id = Uuid::parse(text).value_or(Uuid{});
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(1));
    op.kind = enum_from_word<OperationKind>(kOperationKindWords, text).value_or(OperationKind::CreateSession);
    LUMENOOK_ASSIGN_OR_RETURN(text, row.text(2));
    op.operation_state = enum_from_word<OperationState>(kOperationStateWords, text).value_or(OperationState::Planned);
    LUMENOOK_ASSIGN_OR_RETURN(op.idempotency_key, row.text(3));
    std::optional<std::string> file;
    LUMENOOK_ASSIGN_OR_RETURN(file, row.optional_text(4));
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
    LUMENOOK_ASSIGN_OR_RETURN(const auto value, statement->integer(0), sql_error);
    return value;
}

StoreResult<std::int64_t> run_changes(db::SqlResult<db::Statement>& statement) {
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, statement->run(), sql_error);
    return changed;
}

}  // namespace lumenook_desktop_lib::document_drop::persistence

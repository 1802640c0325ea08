#include "document_drop/repositories/batches.hpp"

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

namespace lumenook_desktop_lib::document_drop::repositories {

using namespace persistence;

namespace {

std::optional<std::string> id_text(const std::optional<Uuid>& id) {
    return id ? std::optional(id->to_string()) : std::nullopt;
}

std::optional<std::string> reason_text(const std::optional<AttentionReason>& reason) {
    return reason ? std::optional(std::string(attention_reason_as_str(*reason))) : std::nullopt;
}

}  // namespace

bool is_allowed_file_transition(FileState from, FileState to) {
    using F = FileState;
    if (from == to) return true;
    auto any = [to](std::initializer_list<F> allowed) {
        for (F f : allowed)
            if (f == to) return true;
        return false;
    };
    switch (from) {
        case F::Detected: return any({F::Stabilizing, F::NeedsAttention});
        case F::Stabilizing: return any({F::Detected, F::Staged, F::DuplicateWarning, F::NeedsAttention});
        case F::Staged: return any({F::DuplicateWarning, F::NeedsAttention, F::Queued});
        case F::DuplicateWarning: return any({F::Staged, F::NeedsAttention});
        case F::NeedsAttention: return any({F::Detected, F::Stabilizing, F::Staged});
        case F::Queued: return any({F::Staged, F::Uploading, F::Failed});
        case F::Uploading: return any({F::Queued, F::Acknowledged, F::Failed});
        case F::Acknowledged: return any({F::LocalCleanupPending});
        case F::Failed: return any({F::Staged, F::Queued});
        case F::LocalCleanupPending: return any({F::LocalContentRemoved, F::ReceiptWritten});
        case F::LocalContentRemoved: return any({F::ReceiptWritten, F::StagingCleaned});
        case F::ReceiptWritten: return any({F::StagingCleaned});
        case F::StagingCleaned: return false;
    }
    return false;
}

StoreResult<Uuid> create_local_batch(db::Connection& connection, const TenantScope& scope,
                                     const Uuid& candidate_group_id) {
    const Uuid batch_id = random_uuid();
    const Uuid correlation_id = random_uuid();
    const std::string now = now_millis_text();
    // The display number is read inside the savepoint, so it and the insert form one change; a
    // savepoint also nests inside a caller's (the intake registers a file with its new batch).
    LUMENOOK_ASSIGN_OR_RETURN(auto tx, db::Savepoint::begin(connection, "create_local_batch"), sql_error);
    std::int64_t display_sequence = 0;
    {
        auto next = connection.prepare("SELECT COALESCE(MAX(display_sequence), 0) + 1 FROM local_batches WHERE " +
                                       tenant_predicate("", 1));
        if (next) bind_tenant(*next, scope, 1);
        LUMENOOK_ASSIGN_OR_RETURN(display_sequence, query_single_integer(next));
    }
    auto insert = connection.prepare(
        "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
        "device_id, lifecycle_state, destination_mode, source_channel, display_sequence, revision, tenant_visibility, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'collecting', 'unassigned', "
        "'desktop_document_drop', ?7, 0, 'active', ?8, ?8)");
    if (insert)
        insert->bind_all(batch_id.to_string(), candidate_group_id.to_string(), correlation_id.to_string(),
                         scope.account_id, scope.business_id, scope.device_id.to_string(), display_sequence, now);
    if (auto done = run_changes(insert); !done) return tl::unexpected(done.error());
    if (auto committed = tx.release(); !committed) return tl::unexpected(sql_error(committed.error()));
    return batch_id;
}

StoreResult<std::optional<Uuid>> find_collecting_batch_for_group(db::Connection& connection, const TenantScope& scope,
                                                                 const Uuid& candidate_group_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT local_batch_id FROM local_batches WHERE candidate_group_id = ?4 AND "
                           "lifecycle_state = 'collecting' AND tenant_visibility = 'active' AND " +
                           tenant_predicate("", 1)),
        sql_error);
    bind_tenant(statement, scope, 1);
    statement.bind(4, candidate_group_id.to_string());
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
    if (!found) return std::optional<Uuid>{};
    LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text(0), sql_error);
    return parse_stored_id(text).map([](Uuid id) { return std::optional(id); });
}

StoreResult<bool> has_sendable_files(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id) {
    auto statement = connection.prepare(
        "SELECT EXISTS (SELECT 1 FROM local_files INDEXED BY idx_files_batch_state WHERE local_batch_id = ?4 AND "
        "file_state IN ('staged', 'duplicate_warning') AND " + tenant_predicate("", 1) + ")");
    if (statement) {
        bind_tenant(*statement, scope, 1);
        statement->bind(4, batch_id.to_string());
    }
    return query_single_integer(statement).map([](std::int64_t n) { return n > 0; });
}

StoreResult<std::uint32_t> count_batch_files(db::Connection& connection, const TenantScope& scope,
                                             const Uuid& batch_id) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM local_files INDEXED BY idx_files_batch WHERE local_batch_id = ?4 AND " +
                                        tenant_predicate("", 1));
    if (statement) {
        bind_tenant(*statement, scope, 1);
        statement->bind(4, batch_id.to_string());
    }
    return query_single_integer(statement).map([](std::int64_t n) { return static_cast<std::uint32_t>(n); });
}

StoreResult<std::optional<LocalFileRecord>> load_local_file(db::Connection& connection, const TenantScope& scope,
                                                            const Uuid& logical_document_id) {
    auto statement = connection.prepare(fmt::format("SELECT {} FROM local_files WHERE logical_document_id = ?4 AND {}",
                                                    kLocalFileColumns, tenant_predicate("", 1)));
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    bind_tenant(*statement, scope, 1);
    statement->bind(4, logical_document_id.to_string());
    auto mapped = query_local_file_row(*statement);
    if (!mapped) {
        if (mapped.error().is_no_rows()) return std::optional<LocalFileRecord>{};
        return tl::unexpected(sql_error(mapped.error()));
    }
    return std::optional(build_local_file_record(std::move(*mapped), scope));
}

StoreResult<void> insert_local_file(db::Connection& connection, const LocalFileRecord& r) {
    const std::string now = now_millis_text();
    const std::int64_t selected = r.file_state == FileState::NeedsAttention ? 0 : 1;
    auto statement = connection.prepare(
        "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, file_state, "
        "source_path, staging_path, checksum_sha256, size_bytes, mime_type, duplicate_of_logical_document_id, "
        "attention_reason, source_file_identity, is_selected_for_send, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16) "
        "ON CONFLICT(logical_document_id) DO UPDATE SET local_batch_id = excluded.local_batch_id, "
        "file_state = excluded.file_state, checksum_sha256 = excluded.checksum_sha256, "
        "size_bytes = excluded.size_bytes, mime_type = excluded.mime_type, source_path = excluded.source_path, "
        "staging_path = excluded.staging_path, "
        "duplicate_of_logical_document_id = excluded.duplicate_of_logical_document_id, "
        "attention_reason = excluded.attention_reason, "
        "source_file_identity = COALESCE(excluded.source_file_identity, local_files.source_file_identity), "
        "is_selected_for_send = CASE WHEN excluded.file_state IN ('staged', 'duplicate_warning') THEN 1 "
        "WHEN excluded.file_state = 'needs_attention' THEN 0 ELSE local_files.is_selected_for_send END, "
        "updated_at = excluded.updated_at "
        "WHERE local_files.account_id = excluded.account_id AND local_files.business_id = excluded.business_id "
        "AND local_files.device_id = excluded.device_id");
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    statement->bind_all(r.logical_document_id.to_string(), r.local_batch_id.to_string(), r.account_id, r.business_id,
                        r.device_id.to_string(), file_state_as_str(r.file_state), r.source_path, r.staging_path,
                        r.checksum_sha256, r.size_bytes, r.mime_type, id_text(r.duplicate_of_logical_document_id),
                        reason_text(r.attention_reason), r.source_file_identity, selected, now);
    auto changed = statement->run();
    if (!changed) {
        if (changed.error().is_constraint(db::kSqliteConstraintUnique) ||
            changed.error().is_constraint(db::kSqliteConstraintPrimaryKey))
            return tl::unexpected(LifecycleError{LifecycleError::DuplicateLogicalDocument{}});
        return tl::unexpected(sql_error(changed.error()));
    }
    // The conflict clause changes nothing when the existing row belongs to another tenant.
    if (*changed == 0) return tl::unexpected(LifecycleError{LifecycleError::TenantMismatch{}});
    return {};
}

StoreResult<std::int64_t> bump_batch_revision(db::Connection& connection, const TenantScope& scope,
                                              const Uuid& batch_id) {
    {
        auto update = connection.prepare(
            "UPDATE local_batches SET revision = revision + 1, updated_at = ?5 WHERE local_batch_id = ?4 AND " +
            tenant_predicate("", 1));
        if (update) {
            bind_tenant(*update, scope, 1);
            update->bind(4, batch_id.to_string()).bind(5, now_millis_text());
        }
        auto changed = run_changes(update);
        if (!changed) return tl::unexpected(changed.error());
        if (*changed == 0) return tl::unexpected(LifecycleError::batch_not_found());
    }
    auto read = connection.prepare("SELECT revision FROM local_batches WHERE local_batch_id = ?4 AND " +
                                   tenant_predicate("", 1));
    if (read) {
        bind_tenant(*read, scope, 1);
        read->bind(4, batch_id.to_string());
    }
    return query_single_integer(read);
}

StoreResult<std::int64_t> update_file_state(db::Connection& connection, const TenantScope& scope,
                                            const Uuid& logical_document_id, const Uuid& batch_id, FileState expected,
                                            FileState next, std::optional<AttentionReason> reason) {
    if (!is_allowed_file_transition(expected, next)) return tl::unexpected(LifecycleError{LifecycleError::IllegalTransition{}});
    auto file = load_local_file(connection, scope, logical_document_id);
    if (!file) return tl::unexpected(file.error());
    if (!*file) return tl::unexpected(LifecycleError::batch_not_found());
    if ((*file)->file_state != expected) return tl::unexpected(LifecycleError{LifecycleError::IllegalTransition{}});

    // The state and the revision change together.
    auto savepoint = db::Savepoint::begin(connection, "update_file_state");
    if (!savepoint) return tl::unexpected(sql_error(savepoint.error()));
    {
        auto update = connection.prepare(
            "UPDATE local_files SET file_state = ?5, attention_reason = COALESCE(?6, attention_reason), "
            "is_selected_for_send = CASE WHEN ?5 IN ('staged', 'duplicate_warning') THEN 1 "
            "WHEN ?5 = 'needs_attention' THEN 0 ELSE is_selected_for_send END, updated_at = ?7 "
            "WHERE logical_document_id = ?4 AND " + tenant_predicate("", 1));
        if (update) {
            bind_tenant(*update, scope, 1);
            update->bind(4, logical_document_id.to_string())
                .bind(5, file_state_as_str(next))
                .bind(6, reason_text(reason))
                .bind(7, now_millis_text());
        }
        auto changed = run_changes(update);
        if (!changed) return tl::unexpected(changed.error());
        if (*changed == 0) return tl::unexpected(LifecycleError::batch_not_found());
    }
    auto revision = bump_batch_revision(connection, scope, batch_id);
    if (!revision) return tl::unexpected(revision.error());
    if (auto released = savepoint->release(); !released) return tl::unexpected(sql_error(released.error()));
    return *revision;
}

StoreResult<void> defer_batch_cleanup(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id,
                                      const std::optional<std::string>& not_before,
                                      const std::optional<std::string>& last_error) {
    auto update = connection.prepare(
        "UPDATE local_batches SET cleanup_not_before = ?5, cleanup_last_error = ?6, updated_at = ?7 "
        "WHERE local_batch_id = ?4 AND " + tenant_predicate("", 1));
    if (update) {
        bind_tenant(*update, scope, 1);
        // The store's own time text, as every other writer of updated_at: listings order by it as text.
        update->bind(4, batch_id.to_string()).bind(5, not_before).bind(6, last_error).bind(7, now_millis_text());
    }
    if (auto done = run_changes(update); !done) return tl::unexpected(done.error());
    return {};
}

StoreResult<void> upsert_inbox_source_claim(db::Connection& connection, std::string_view normalized_source_path,
                                            const TenantScope& scope, const std::optional<Uuid>& logical_document_id) {
    // One path has one claimant across all tenants: a new claim takes the path over.
    auto statement = connection.prepare(
        "INSERT INTO inbox_source_claims (normalized_source_path, account_id, business_id, device_id, "
        "logical_document_id, claim_state, claimed_at) VALUES (?1, ?2, ?3, ?4, ?5, 'active', ?6) "
        "ON CONFLICT(normalized_source_path) DO UPDATE SET account_id = excluded.account_id, "
        "business_id = excluded.business_id, device_id = excluded.device_id, "
        "logical_document_id = excluded.logical_document_id, claim_state = 'active', "
        "claimed_at = excluded.claimed_at, released_at = NULL");
    if (statement)
        statement->bind_all(normalized_source_path, scope.account_id, scope.business_id, scope.device_id.to_string(),
                            id_text(logical_document_id), now_millis_text());
    if (auto done = run_changes(statement); !done) return tl::unexpected(done.error());
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::repositories

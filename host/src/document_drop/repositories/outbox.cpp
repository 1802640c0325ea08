#include "document_drop/repositories/outbox.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "document_drop/repositories/attempt.hpp"
#include "document_drop/repositories/snapshots.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using namespace persistence;

namespace {

StoreResult<std::int64_t> count_where(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id,
                                      std::string_view condition) {
    auto statement = connection.prepare(fmt::format(
        "SELECT COUNT(*) FROM operations WHERE local_batch_id = ?4 AND {} AND {}", condition, tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, scope, 1);
        statement->bind(4, batch_id.to_string());
    }
    return query_single_integer(statement);
}

}  // namespace

std::string idempotency_key_for(OperationKind kind, const Uuid& batch_id, const std::optional<Uuid>& file) {
    const std::string batch = batch_id.to_string();
    switch (kind) {
        case OperationKind::CreateSession: return "create-session:" + batch;
        case OperationKind::FinalizeSession: return "finalize:" + batch;
        case OperationKind::UploadDocument:
        case OperationKind::UploadExistingDocument:
            return "upload:" + batch + ":" + (file ? file->to_string() : std::string());
    }
    return {};
}

StoreResult<OperationRow> find_operation_by_idempotency_key(db::Connection& connection, const TenantScope& scope,
                                                            std::string_view key) {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare(fmt::format("SELECT {} FROM operations WHERE {} AND "
                                                             "idempotency_key = ?4",
                                                             kOperationColumns, tenant_predicate("", 1))),
                              sql_error);
    bind_tenant(statement, scope, 1);
    statement.bind(4, key);
    return query_operation_rows(statement).map_error(sql_error);
}

StoreResult<OperationRow> insert_planned_operation(db::Connection& connection, const PlannedOperation& op) {
    const std::string now = now_millis_text();
    std::optional<std::string> file;
    if (op.logical_document_id) file = op.logical_document_id->to_string();
    auto insert = connection.prepare(
        "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
        "operation_state, idempotency_key, logical_document_id, sequence_number, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'planned', ?7, ?8, ?9, ?10, ?10)");
    if (!insert) return tl::unexpected(sql_error(insert.error()));
    insert->bind_all(op.operation_id.to_string(), op.local_batch_id.to_string(), op.scope.account_id,
                     op.scope.business_id, op.scope.device_id.to_string(), operation_kind_as_str(op.kind),
                     op.idempotency_key, file, op.sequence_number, now);
    auto inserted = insert->run();
    if (inserted)
        return OperationRow{op.operation_id, op.kind, OperationState::Planned, op.idempotency_key,
                            op.logical_document_id};
    const auto& failure = inserted.error();
    if (!failure.is_constraint(db::kSqliteConstraintUnique) && !failure.is_constraint(db::kSqliteConstraintPrimaryKey))
        return tl::unexpected(sql_error(failure));

    auto existing = find_operation_by_idempotency_key(connection, op.scope, op.idempotency_key);
    if (!existing || existing->operation_state != OperationState::Cancelled) return existing;

    auto replan = connection.prepare(fmt::format(
        "UPDATE operations SET operation_state = 'planned', attempt_count = 0, last_error = NULL, "
        "last_attempt_at = NULL, next_attempt_at = NULL, claim_token = NULL, claimed_at = NULL, "
        "claim_expires_at = NULL, updated_at = ?4 WHERE {} AND operation_id = ?5 AND operation_state = 'cancelled'",
        tenant_predicate("", 1)));
    if (!replan) return tl::unexpected(sql_error(replan.error()));
    bind_tenant(*replan, op.scope, 1);
    replan->bind(4, now_millis_text()).bind(5, existing->operation_id.to_string());
    if (auto done = replan->run(); !done) return tl::unexpected(sql_error(done.error()));
    return find_operation_by_idempotency_key(connection, op.scope, op.idempotency_key);
}

StoreResult<void> plan_batch_operations(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id,
                                        DestinationMode mode, const std::vector<Uuid>& file_ids) {
    std::vector<PlannedOperation> plan;
    auto add = [&](OperationKind kind, std::int64_t sequence, std::optional<Uuid> file) {
        plan.push_back({scope, idempotency_key_for(kind, batch_id, file), batch_id, random_uuid(), sequence, file, kind});
    };
    switch (mode) {
        case DestinationMode::Unassigned: return {};
        case DestinationMode::NewClient: {
            add(OperationKind::CreateSession, 0, std::nullopt);
            std::int64_t sequence = 1;
            for (const auto& file : file_ids) add(OperationKind::UploadDocument, sequence++, file);
            add(OperationKind::FinalizeSession, sequence, std::nullopt);
            break;
        }
        case DestinationMode::ExistingClient: {
            std::int64_t sequence = 0;
            for (const auto& file : file_ids) add(OperationKind::UploadExistingDocument, sequence++, file);
            break;
        }
    }
    if (plan.empty()) return {};
    LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "plan_batch_operations"), sql_error);
    for (const auto& op : plan)
        if (auto inserted = insert_planned_operation(connection, op); !inserted) return tl::unexpected(inserted.error());
    if (auto released = savepoint.release(); !released) return tl::unexpected(sql_error(released.error()));
    return {};
}

StoreResult<std::vector<OperationRow>> list_batch_operations(db::Connection& connection, const TenantScope& scope,
                                                             const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format(
            "SELECT {} FROM operations WHERE local_batch_id = ?4 AND {} ORDER BY sequence_number ASC",
            kOperationColumns, tenant_predicate("", 1))),
        sql_error);
    bind_tenant(statement, scope, 1);
    statement.bind(4, batch_id.to_string());
    std::vector<OperationRow> rows;
    while (true) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(auto mapped, map_operation_row(statement), sql_error);
        rows.push_back(std::move(mapped));
    }
    return rows;
}

StoreResult<bool> count_in_flight_operations(db::Connection& connection, const TenantScope& scope,
                                             const Uuid& batch_id) {
    return count_where(connection, scope, batch_id, "operation_state = 'in_flight'").map([](std::int64_t n) {
        return n > 0;
    });
}

StoreResult<std::vector<Uuid>> list_selected_sendable_files(db::Connection& connection, const TenantScope& scope,
                                                            const Uuid& batch_id) {
    auto statement = connection.prepare(fmt::format(
        "SELECT logical_document_id FROM local_files INDEXED BY idx_files_batch WHERE local_batch_id = ?4 AND is_selected_for_send = 1 AND "
        "file_state IN ('staged', 'duplicate_warning') AND {}",
        tenant_predicate("", 1)));
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    bind_tenant(*statement, scope, 1);
    statement->bind(4, batch_id.to_string());
    std::vector<Uuid> ids;
    while (true) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement->step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement->text(0), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(const auto id, parse_stored_id(text));
        ids.push_back(id);
    }
    return ids;
}

StoreResult<bool> is_cancel_requested(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id) {
    auto statement = connection.prepare(fmt::format(
        "SELECT cancel_requested FROM local_batches WHERE local_batch_id = ?4 AND {}", tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, scope, 1);
        statement->bind(4, batch_id.to_string());
    }
    return query_single_integer(statement).map([](std::int64_t flag) { return flag != 0; });
}

StoreResult<std::int64_t> purge_orphaned_sync_rows(db::Connection& connection, const TenantScope& scope) {
    LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "purge_orphaned_sync_rows"), sql_error);
    std::int64_t deleted = 0;
    // The outer rows and both lookups are the one tenant's: every predicate names ?1..?3. An orphaned
    // operation's attempt rows go first (they reference it), and every operation keeps only its newest
    // attempt rows.
    for (const char* sql : {
             "DELETE FROM operation_request_attempts WHERE {0} AND operation_id IN (SELECT operation_id FROM "
             "operations WHERE {0} AND (local_batch_id NOT IN (SELECT local_batch_id FROM local_batches WHERE {0}) OR "
             "(logical_document_id IS NOT NULL AND logical_document_id NOT IN (SELECT logical_document_id FROM "
             "local_files WHERE {0}))))",
             "DELETE FROM document_acknowledgements WHERE {0} AND (local_batch_id NOT IN (SELECT local_batch_id FROM "
             "local_batches WHERE {0}) OR logical_document_id NOT IN (SELECT logical_document_id FROM local_files "
             "WHERE {0}))",
             "DELETE FROM operations WHERE {0} AND (local_batch_id NOT IN (SELECT local_batch_id FROM local_batches "
             "WHERE {0}) OR (logical_document_id IS NOT NULL AND logical_document_id NOT IN (SELECT "
             "logical_document_id FROM local_files WHERE {0})))",
             "DELETE FROM operation_request_attempts WHERE attempt_id IN (SELECT attempt_id FROM (SELECT attempt_id, "
             "ROW_NUMBER() OVER (PARTITION BY operation_id ORDER BY CAST(created_at AS INTEGER) DESC, rowid DESC) AS "
             "newness FROM operation_request_attempts WHERE {0}) WHERE newness > {1})",
         }) {
        auto statement = connection.prepare(
            fmt::format(fmt::runtime(sql), tenant_predicate("", 1), kKeptAttemptsPerOperation));
        if (statement) bind_tenant(*statement, scope, 1);
        LUMENOOK_ASSIGN_OR_RETURN(const auto count, run_changes(statement));
        deleted += count;
    }
    if (auto released = savepoint.release(); !released) return tl::unexpected(sql_error(released.error()));
    return deleted;
}

namespace {

// One past the batch's greatest sequence number (0 for an empty outbox).
StoreResult<std::int64_t> next_sequence_number(db::Connection& connection, const TenantScope& scope,
                                               const Uuid& batch_id) {
    auto max = connection.prepare(fmt::format(
        "SELECT COALESCE(MAX(sequence_number), -1) FROM operations WHERE local_batch_id = ?4 AND {}",
        tenant_predicate("", 1)));
    if (max) {
        bind_tenant(*max, scope, 1);
        max->bind(4, batch_id.to_string());
    }
    return query_single_integer(max).map([](std::int64_t greatest) { return greatest + 1; });
}

// What the repair does to one batch; true when it changed the outbox.
StoreResult<bool> repair_one(db::Connection& connection, const TenantScope& scope, const BatchSnapshot& batch) {
    using BLS = BatchLifecycleState;
    const auto state = batch.lifecycle_state;
    if (state != BLS::Queued && state != BLS::Syncing && state != BLS::NeedsAttention) return false;
    const Uuid& id = batch.local_batch_id;
    auto cancel = is_cancel_requested(connection, scope, id);
    if (!cancel) return tl::unexpected(cancel.error());
    if (*cancel) return false;
    auto open_work = count_where(connection, scope, id, "operation_state IN ('planned', 'ambiguous', 'failed')");
    if (!open_work) return tl::unexpected(open_work.error());
    if (*open_work > 0) return false;
    auto operations = list_batch_operations(connection, scope, id);
    if (!operations) return tl::unexpected(operations.error());
    auto has_kind = [&](OperationKind kind) {
        return std::any_of(operations->begin(), operations->end(), [&](const auto& op) { return op.kind == kind; });
    };

    switch (batch.destination.mode()) {
        case DestinationMode::Unassigned: return false;
        case DestinationMode::ExistingClient: {
            auto in_flight = count_in_flight_operations(connection, scope, id);
            if (!in_flight) return tl::unexpected(in_flight.error());
            if (*in_flight) return false;
            std::vector<Uuid> files;
            for (const auto& op : *operations)
                if (op.kind == OperationKind::UploadExistingDocument &&
                    op.operation_state == OperationState::Cancelled && op.logical_document_id)
                    files.push_back(*op.logical_document_id);
            if (files.empty()) return false;
            if (auto planned = plan_batch_operations(connection, scope, id, DestinationMode::ExistingClient, files);
                !planned)
                return tl::unexpected(planned.error());
            return true;
        }
        case DestinationMode::NewClient: {
            auto files = list_selected_sendable_files(connection, scope, id);
            if (!files) return tl::unexpected(files.error());
            const bool all_uploaded =
                !operations->empty() && std::all_of(files->begin(), files->end(), [&](const Uuid& file) {
                    return std::any_of(operations->begin(), operations->end(), [&](const OperationRow& op) {
                        return op.logical_document_id == file && op.operation_state == OperationState::Succeeded;
                    });
                });
            if (!has_kind(OperationKind::FinalizeSession) && (files->empty() || all_uploaded)) {
                auto next = next_sequence_number(connection, scope, id);
                if (!next) return tl::unexpected(next.error());
                PlannedOperation finalize{scope, idempotency_key_for(OperationKind::FinalizeSession, id, std::nullopt),
                                          id, random_uuid(), *next, std::nullopt, OperationKind::FinalizeSession};
                if (auto inserted = insert_planned_operation(connection, finalize); !inserted)
                    return tl::unexpected(inserted.error());
                return true;
            }
            if (!has_kind(OperationKind::UploadDocument) && !files->empty()) {
                if (auto planned = plan_batch_operations(connection, scope, id, DestinationMode::NewClient, *files);
                    !planned)
                    return tl::unexpected(planned.error());
                return true;
            }
            return false;
        }
    }
    return false;
}

}  // namespace

StoreResult<std::int32_t> repair_batch_outboxes(db::Connection& connection, const TenantScope& scope) {
    auto batches = list_batch_snapshots(connection, scope, true);
    if (!batches) return tl::unexpected(batches.error());
    std::int32_t changed = 0;
    for (const auto& batch : *batches) {
        auto repaired = repair_one(connection, scope, batch);
        if (!repaired) return tl::unexpected(repaired.error());
        if (*repaired) ++changed;
    }
    return changed;
}

db::DbResult<void> repair_document_drop_store(const db::DocumentDropConnection& handle, const TenantScope& scope) {
    auto guard = handle->lock();
    if (!guard) return tl::unexpected(guard.error());
    if (auto purged = purge_orphaned_sync_rows(**guard, scope); !purged)
        return tl::unexpected(lifecycle_error_into_message(purged.error()));
    if (auto repaired = repair_batch_outboxes(**guard, scope); !repaired)
        return tl::unexpected(lifecycle_error_into_message(repaired.error()));
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::repositories

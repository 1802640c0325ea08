#pragma once
// The outbox of upload operations: planning a batch's steps, idempotent inserts, listings, the cancel
// intent, purging rows whose batch or file is gone, and repairing outboxes an interruption left short.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document_drop/db.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using persistence::DestinationMode;
using persistence::OperationKind;
using persistence::OperationRow;
using persistence::StoreResult;
using persistence::TenantScope;

struct PlannedOperation {
    TenantScope scope;
    std::string idempotency_key;
    Uuid local_batch_id;
    Uuid operation_id;
    std::int64_t sequence_number = 0;
    std::optional<Uuid> logical_document_id;
    OperationKind kind = OperationKind::CreateSession;
};

std::string idempotency_key_for(OperationKind kind, const Uuid& batch_id, const std::optional<Uuid>& file);

// The whole plan appears or none of it (one savepoint).
StoreResult<void> plan_batch_operations(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id,
                                        DestinationMode mode, const std::vector<Uuid>& file_ids);
StoreResult<OperationRow> insert_planned_operation(db::Connection& connection, const PlannedOperation& operation);
StoreResult<OperationRow> find_operation_by_idempotency_key(db::Connection& connection, const TenantScope& scope,
                                                            std::string_view key);
StoreResult<std::vector<OperationRow>> list_batch_operations(db::Connection& connection, const TenantScope& scope,
                                                             const Uuid& batch_id);
StoreResult<bool> count_in_flight_operations(db::Connection& connection, const TenantScope& scope,
                                             const Uuid& batch_id);
StoreResult<std::vector<Uuid>> list_selected_sendable_files(db::Connection& connection, const TenantScope& scope,
                                                            const Uuid& batch_id);
StoreResult<bool> is_cancel_requested(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id);
StoreResult<std::int64_t> purge_orphaned_sync_rows(db::Connection& connection, const TenantScope& scope);
StoreResult<std::int32_t> repair_batch_outboxes(db::Connection& connection, const TenantScope& scope);
db::DbResult<void> repair_document_drop_store(const db::DocumentDropConnection& handle, const TenantScope& scope);

}  // namespace lumenook_desktop_lib::document_drop::repositories

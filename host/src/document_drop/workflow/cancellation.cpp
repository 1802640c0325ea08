#include "document_drop/workflow/cancellation.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/sync/sync_issues.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

using namespace persistence;

namespace {

// One write of the batch's rows: ?1 now, ?2 the batch id, the tenant from ?3 (and `extra` from ?6 on).
template <class... Extra>
StoreResult<void> write_batch_rows(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id,
                                   const std::string& sql, const Extra&... extra) {
    auto statement = connection.prepare(sql);
    if (statement) {
        statement->bind_all(now_millis_text(), batch_id.to_string());
        bind_tenant(*statement, tenant, 3);
        int index = 6;
        (statement->bind(index++, extra), ...);
    }
    if (auto done = run_changes(statement); !done) return tl::unexpected(done.error());
    return {};
}

}  // namespace

StoreResult<void> set_batch_cancel_requested(db::Connection& connection, const TenantScope& tenant,
                                             const Uuid& batch_id, bool requested) {
    static const std::string kSet = "UPDATE local_batches SET cancel_requested = ?6, updated_at = ?1 WHERE "
                                    "local_batch_id = ?2 AND " + tenant_predicate("", 3);
    return write_batch_rows(connection, tenant, batch_id, kSet, static_cast<std::int64_t>(requested ? 1 : 0));
}

StoreResult<void> cancel_batch_operations(db::Connection& connection, const TenantScope& tenant,
                                          const Uuid& batch_id) {
    static const std::string kCancel =
        "UPDATE operations SET operation_state = 'cancelled', claim_token = NULL, claim_expires_at = NULL, "
        "claimed_at = NULL, updated_at = ?1 WHERE local_batch_id = ?2 AND operation_state IN ('planned', "
        "'in_flight', 'failed', 'ambiguous') AND " + tenant_predicate("", 3);
    return write_batch_rows(connection, tenant, batch_id, kCancel);
}

StoreResult<void> restage_batch_files(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id) {
    static const std::string kRestage =
        "UPDATE local_files SET file_state = 'staged', updated_at = ?1 WHERE local_batch_id = ?2 AND file_state IN "
        "('queued', 'uploading', 'acknowledged') AND " + tenant_predicate("", 3);
    return write_batch_rows(connection, tenant, batch_id, kRestage);
}

StoreResult<void> finish_batch_cancellation(db::Connection& connection, const TenantScope& tenant,
                                            const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(const bool in_flight, repositories::count_in_flight_operations(connection, tenant, batch_id));
    if (in_flight) return {};
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, repositories::load_batch_snapshot(connection, tenant, batch_id));
    if (batch.lifecycle_state != BatchLifecycleState::Cancelling) return {};

    LUMENOOK_ASSIGN_OR_RETURN(const auto acknowledged, sync::count_batch_acknowledgements(connection, tenant, batch_id));
    const auto total = static_cast<std::uint32_t>(batch.logical_documents.size());
    static const std::string kCounts = "UPDATE local_batches SET sync_acknowledged_count = ?6, sync_total_count = ?7, "
                                       "updated_at = ?1 WHERE local_batch_id = ?2 AND " + tenant_predicate("", 3);
    if (auto done = write_batch_rows(connection, tenant, batch_id, kCounts, static_cast<std::int64_t>(acknowledged),
                                     static_cast<std::int64_t>(total));
        !done)
        return done;
    if (auto done = cancel_batch_operations(connection, tenant, batch_id); !done) return done;
    if (auto done = restage_batch_files(connection, tenant, batch_id); !done) return done;

    auto target = BatchLifecycleState::Collecting;
    if (acknowledged != 0) {
        BatchSyncIssue issue;
        issue.code = SyncIssueCode::Unknown;
        issue.acknowledged_count = static_cast<std::uint32_t>(acknowledged);
        issue.total_count = total;
        issue.allowed_actions = sync::sync_issue_allowed_actions(SyncIssueCode::Unknown);
        if (auto done = sync::record_batch_sync_issue(connection, tenant, batch_id, issue); !done) return done;
        target = BatchLifecycleState::Cancelled;
    } else if (auto done = sync::clear_batch_sync_issue(connection, tenant, batch_id); !done) {
        return done;
    }
    if (auto moved = transition_batch_lifecycle(connection, tenant, batch_id, batch.revision, target); !moved)
        return tl::unexpected(moved.error());
    return set_batch_cancel_requested(connection, tenant, batch_id, false);
}

StoreResult<std::vector<Uuid>> settle_idle_cancellations(db::Connection& connection, const TenantScope& tenant) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT local_batch_id FROM local_batches WHERE lifecycle_state = 'cancelling' AND " +
                           tenant_predicate("", 1)),
        LifecycleError::sqlite);
    bind_tenant(statement, tenant, 1);
    std::vector<Uuid> cancelling;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool row, statement.step(), LifecycleError::sqlite);
        if (!row) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text(0), LifecycleError::sqlite);
        if (const auto id = Uuid::parse(text)) cancelling.push_back(*id);
    }
    std::vector<Uuid> settled;
    for (const auto& batch : cancelling) {
        LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "settle_cancellation"),
                                  LifecycleError::sqlite);
        if (!finish_batch_cancellation(connection, tenant, batch)) continue;  // rolled back by the savepoint
        LUMENOOK_ASSIGN_OR_RETURN(const auto after, repositories::load_batch_snapshot(connection, tenant, batch));
        if (auto released = savepoint.release(); !released) return tl::unexpected(LifecycleError::sqlite(released.error()));
        if (after.lifecycle_state != BatchLifecycleState::Cancelling) settled.push_back(batch);
    }
    return settled;
}

}  // namespace lumenook_desktop_lib::document_drop::workflow

#include "document_drop/workflow/cancellation.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"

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

}  // namespace lumenook_desktop_lib::document_drop::workflow

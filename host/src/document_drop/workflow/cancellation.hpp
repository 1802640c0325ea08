#pragma once
// Withdrawing a batch that was confirmed: the cancel intent, and settling a batch in cancelling once
// nothing of it is in flight (its outbox cancelled, its files back to staged, the batch back to
// collecting when the back end acknowledged nothing, else cancelled with a sync issue that says how far
// the hand-off got). The cancel command settles at once when it can; the sync worker's
// end-of-operation check settles a batch whose upload was in flight when the cancel came.
//
//     if (is_cancel_requested(c, tenant, batch)) finish_batch_cancellation(c, tenant, batch);
//
// Threading: the caller holds the Document Drop database lock; a command encloses the calls in its
// savepoint, so a failed settling changes nothing.
#include <vector>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

// Sets `cancel_requested` (and updated_at); a missing batch changes nothing.
persistence::StoreResult<void> set_batch_cancel_requested(db::Connection& connection,
                                                          const persistence::TenantScope& tenant, const Uuid& batch_id,
                                                          bool requested);
// Every operation of the batch still planned, in flight, failed or ambiguous becomes cancelled with its
// claim cleared.
persistence::StoreResult<void> cancel_batch_operations(db::Connection& connection,
                                                       const persistence::TenantScope& tenant, const Uuid& batch_id);
// Every file of the batch queued, uploading or acknowledged becomes staged (selection and batch revision
// untouched).
persistence::StoreResult<void> restage_batch_files(db::Connection& connection, const persistence::TenantScope& tenant,
                                                   const Uuid& batch_id);
// Settles a batch in cancelling with no operation in flight; anything else is left as it is.
persistence::StoreResult<void> finish_batch_cancellation(db::Connection& connection,
                                                         const persistence::TenantScope& tenant, const Uuid& batch_id);

// Settles every cancelling batch of the tenant that has nothing in flight, each in its own savepoint (a
// failed settling changes nothing of that batch); the batches settled. A cancel whose upload ended
// while nobody looked is thus settled at the next sync cycle.
persistence::StoreResult<std::vector<Uuid>> settle_idle_cancellations(db::Connection& connection,
                                                                     const persistence::TenantScope& tenant);

}  // namespace lumenook_desktop_lib::document_drop::workflow

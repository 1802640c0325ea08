#pragma once
// The two long-lived Document Drop workers: the sync worker, which uploads confirmed batches, and the
// maintenance worker, which every 30 seconds (or at once when woken) reconciles the signed-in
// tenant's handed-off batches with the back end and runs the folder passes (organisation,
// retention). Both run until the host exits; sign-out does not stop them (a cycle without a
// signed-in tenant only waits).
//
//     ensure_document_drop_workers(app, runtime_state(app));  // at start-up, confirm, retry of sync
//     ...
//     shutdown_document_drop_workers(runtime_state(app), app.clock());  // at exit, ≤ 10 s a worker
//
// Ownership: each worker is registered in its `WorkerSlot` of DocumentDropRuntimeState (stop, wake,
// task). Each slot is filled on its own: a call starts whichever worker is missing or has ended.
//
// Threading: starts are serialised (`worker_control`); a slot's lock is held only to read or swap
// it. Each worker runs on a thread of its own; the maintenance worker runs its folder passes on the
// runtime's blocking pool and waits for them. The database mutex is held for one query or one short
// group of reads at a time, never across a reconcile or a pass.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

inline constexpr Duration kMaintenancePeriod = std::chrono::seconds(30);
// How long the exit waits for each worker to end.
inline constexpr Duration kWorkerExitTimeout = std::chrono::seconds(10);
// A new-client batch confirmed longer ago than this is no longer reconciled.
inline constexpr std::uint64_t kNewClientReconcileWindowMs = 86'400'000;

// Starts the sync worker and the maintenance worker where a slot holds none or holds one that has
// ended. Errors (Internal): "Document Drop persistence state missing", "Document Drop persistence
// unavailable", "sync worker lock poisoned", "Document Drop layout unavailable" (the sync worker is
// then running), "maintenance worker lock poisoned".
AppResult<void> ensure_document_drop_workers(AppHandle& app, DocumentDropRuntimeState& runtime);

// Stops the sync worker, then the maintenance worker, waiting at most `kWorkerExitTimeout` for each;
// both slots are empty afterwards. A poisoned slot lock ends it there.
void shutdown_document_drop_workers(DocumentDropRuntimeState& runtime, Clock& clock);

// The maintenance worker's body: a cycle at once, then one after each wake or every 30 s, until `stop`.
void document_drop_maintenance_loop(AppHandle& app, db::DocumentDropConnection database,
                                    DocumentDropLayout layout,
                                    std::shared_ptr<const DocumentDropWorkerHooks> hooks,
                                    std::shared_ptr<Signal> stop, std::shared_ptr<Signal> wake);

// ---- one cycle's selections, on a connection the caller has locked ----

struct NewClientCandidate {
    Uuid local_batch_id;
    Uuid new_client_session_id;
};
// The tenant's handed-off new-client batches still waiting for their client: with a session, no
// client display name, a session status other than 'failed', visible, confirmed at most 24 hours
// before `now_ms` (an unreadable or missing confirmation time counts as recent). A row whose ids do
// not read is skipped and logged.
persistence::StoreResult<std::vector<NewClientCandidate>> select_new_client_candidates(
    db::Connection& connection, const persistence::TenantScope& tenant, std::uint64_t now_ms);
// The tenant's syncing, visible existing-client batches whose hand-off is not complete. A row whose id
// does not read is skipped and logged.
persistence::StoreResult<std::vector<Uuid>> select_existing_client_batches(
    db::Connection& connection, const persistence::TenantScope& tenant);

// True when the batch has at least one operation and every one has succeeded.
persistence::StoreResult<bool> all_batch_operations_succeeded(db::Connection& connection,
                                                              const persistence::TenantScope& tenant,
                                                              const Uuid& batch_id);
// The existing client a destination names; "batch destination is not existing client" otherwise.
tl::expected<ExistingClientDestination, std::string> require_existing_client_destination(
    const persistence::DestinationContext& destination);

}  // namespace lumenook_desktop_lib::document_drop::runtime

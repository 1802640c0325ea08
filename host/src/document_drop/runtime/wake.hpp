#pragma once
// Waking the two Document Drop workers from the code that gives them work (confirm-and-send, the
// retry of sync, an encrypted-PDF password, the retry of local clean-up, batch-updated notices),
// without knowing whether they run.
//
//     wake_document_drop_workers(*runtime.sync_worker_slot, *runtime.maintenance_worker_slot);
//     wake_document_drop_worker(*runtime.maintenance_worker_slot);
//
// A worker's wake signal keeps at most one wake: a wake given while the worker is busy ends its next
// wait at once, and several such wakes count as one. A slot without a worker (never started, or
// emptied by the shutdown) is passed over and the wake is lost: neither routine starts a worker, the
// callers that need one call `ensure_document_drop_workers` first. A slot whose lock is poisoned is
// passed over too, without a word.
//
// Threading: any thread. Each slot's lock is held only to give its signal, and never both at once
// (the sync worker's slot is released before the maintenance worker's is taken).
#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

// Gives the slot's wake signal when a worker is registered there.
void wake_document_drop_worker(Guarded<WorkerSlot>& slot);

// The sync worker's slot, then the maintenance worker's.
void wake_document_drop_workers(Guarded<WorkerSlot>& sync_worker, Guarded<WorkerSlot>& maintenance_worker);

}  // namespace lumenook_desktop_lib::document_drop::runtime

#include "document_drop/runtime/wake.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

void wake_document_drop_worker(Guarded<WorkerSlot>& slot) {
    auto guard = slot.lock();
    if (guard && (*guard)->wake) (*guard)->wake->notify_one();
}

void wake_document_drop_workers(Guarded<WorkerSlot>& sync_worker, Guarded<WorkerSlot>& maintenance_worker) {
    wake_document_drop_worker(sync_worker);
    wake_document_drop_worker(maintenance_worker);
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

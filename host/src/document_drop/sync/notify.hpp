#pragma once
// How the sync worker tells the front end about the batches it changes, without ever waiting: each
// notice reads the batch's revision under the database mutex, then a detached task emits the event and
// refreshes the tray. A batch that cannot be read (deleted meanwhile) is told nothing; every other
// failure is dropped too, so the worker's outcome never depends on a notice.
//
//     announce_batch_update(&app, database, tenant, batch, BatchUpdateReason::LifecycleChanged);
//     spawn_attention_required_notification(app, database, tenant, batch);
//
// A batch-updated notice wakes the maintenance worker (companion::spawn_batch_updated_notification);
// an attention-required notice wakes nobody.
//
// Threading: any thread; the database mutex is held for the one snapshot read only.
#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/events.hpp"
#include "document_drop/persistence/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

// Does nothing without an application handle.
void announce_batch_update(AppHandle* app, const db::DocumentDropConnection& database,
                           const persistence::TenantScope& tenant, const Uuid& batch_id, BatchUpdateReason reason);

void spawn_attention_required_notification(AppHandle& app, const db::DocumentDropConnection& database,
                                           const persistence::TenantScope& tenant, const Uuid& batch_id);

}  // namespace lumenook_desktop_lib::document_drop::sync

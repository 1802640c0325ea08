#include "document_drop/sync/notify.hpp"

#include <optional>

#include "document_drop/companion/announce.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/repositories/snapshots.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

namespace {

// The batch's revision as it stands now; none when the batch or the database cannot be read.
std::optional<std::uint64_t> current_revision(const db::DocumentDropConnection& database,
                                              const persistence::TenantScope& tenant, const Uuid& batch_id) {
    auto guard = database->lock();
    if (!guard) return std::nullopt;
    auto snapshot = repositories::load_batch_snapshot(**guard, tenant, batch_id);
    if (!snapshot) return std::nullopt;
    return snapshot->revision;
}

}  // namespace

void announce_batch_update(AppHandle* app, const db::DocumentDropConnection& database,
                           const persistence::TenantScope& tenant, const Uuid& batch_id, BatchUpdateReason reason) {
    if (app == nullptr) return;
    const auto revision = current_revision(database, tenant, batch_id);
    if (!revision) return;
    companion::spawn_batch_updated_notification(*app, batch_id, *revision, reason);
}

void spawn_attention_required_notification(AppHandle& app, const db::DocumentDropConnection& database,
                                           const persistence::TenantScope& tenant, const Uuid& batch_id) {
    const auto revision = current_revision(database, tenant, batch_id);
    if (!revision) return;
    app.runtime().spawn([&app, batch_id, revision = *revision] {
        (void)emit_attention_required(app, batch_id, revision);
        (void)companion::refresh_tray_after_batch_change(app);
    });
}

}  // namespace lumenook_desktop_lib::document_drop::sync

#include "document_drop/runtime/monitoring.hpp"

#include "auth_storage.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {
namespace {

const logging::Logger monitoring_log{kMonitoringLogTarget};

AppResult<void> set_monitoring_paused(AppHandle& app, bool paused) {
    auto tenant = resolve_tenant_scope(app);
    if (!tenant) return tl::unexpected(tenant.error());
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());
    {
        auto guard = (*database)->lock();
        if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
        if (auto stored = persistence::upsert_monitoring_paused(**guard, *tenant, paused); !stored)
            return tl::unexpected(
                db::app_error_from_store_error(persistence::lifecycle_error_into_message(stored.error())));
    }
    auto& runtime = runtime_state(app);
    set_monitoring_paused_flag(*runtime.monitoring_paused_flag, paused);
    if (paused) {
        monitoring_log.info("Document Drop monitoring paused");
    } else {
        runtime.monitoring_resumed->notify_all();
        monitoring_log.info("Document Drop monitoring resumed");
    }
    return {};
}

}  // namespace

AppResult<void> pause_document_drop_monitoring(AppHandle& app) { return set_monitoring_paused(app, true); }
AppResult<void> resume_document_drop_monitoring(AppHandle& app) { return set_monitoring_paused(app, false); }

AppResult<void> sync_autostart_with_monitoring(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    const auto device_id = auth_storage::stored_device_id(**store);
    if (!device_id) return {};
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());

    bool any_enabled = false;
    if (auto guard = (*database)->lock()) {
        any_enabled = persistence::count_monitoring_enabled_scopes(**guard, *device_id).value_or(false);
    }
    if (auto done = app.desktop().set_autostart(any_enabled); !done) {
        if (any_enabled)
            monitoring_log.warn({{"err", done.error().message}}, "aggregate autostart enable failed");
        else
            monitoring_log.warn({{"err", done.error().message}}, "aggregate autostart disable failed");
    }
    return {};
}

AppResult<void> revert_monitoring_enabled(const db::DocumentDropConnection& database,
                                          const persistence::TenantScope& tenant) {
    if (auto stored = persistence::persist_monitoring_enabled(database, tenant); !stored)
        return tl::unexpected(db::app_error_from_store_error(stored.error()));
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

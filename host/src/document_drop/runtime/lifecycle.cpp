#include "document_drop/runtime/lifecycle.hpp"

#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/runtime/monitoring.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "document_drop/sync/tenant_release.hpp"
#include "logging/logging.hpp"
// The application state; "state.hpp" alone would name the runtime record beside this file.
#include "../../state.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

namespace {

const logging::Logger lifecycle_log{kLifecycleLogTarget};

logging::Fields err_field(const AppError& error) { return {{"err", error.display()}}; }

// The open database, or none (not registered, or unavailable).
db::DocumentDropConnection open_database(AppHandle& app) {
    auto persistence = app.try_state<db::DocumentDropPersistenceState>();
    return persistence ? persistence->current_connection() : nullptr;
}

// The registered runtime record; start-up always registers it, a bare test host may not.
AppResult<std::shared_ptr<DocumentDropRuntimeState>> registered_runtime(AppHandle& app) {
    auto runtime = app.try_state<DocumentDropRuntimeState>();
    if (!runtime) return tl::unexpected(AppError::internal("Document Drop runtime state missing"));
    return runtime;
}

}  // namespace

TurnQueue::Turn take_lifecycle_turn(AppHandle& app) { return runtime_state(app).lifecycle_queue.take(); }

AppResult<void> start_presence_watcher_hook(AppHandle& app) {
    const auto runtime = app.try_state<DocumentDropRuntimeState>();
    const auto hooks = runtime ? runtime->presence_watcher_hooks : nullptr;
    if (!hooks || !hooks->start) return {};
    return hooks->start(app);
}

AppResult<void> stop_presence_watcher_hook(AppHandle& app) {
    const auto runtime = app.try_state<DocumentDropRuntimeState>();
    const auto hooks = runtime ? runtime->presence_watcher_hooks : nullptr;
    if (!hooks || !hooks->stop) return {};
    return hooks->stop(app);
}

AppResult<void> start_signed_out_presence_watcher(AppHandle& app) {
    auto registered = registered_runtime(app);
    if (!registered) return tl::unexpected(registered.error());
    const auto turn = (*registered)->lifecycle_queue.take();
    if (turn.superseded()) return {};
    return start_presence_watcher_hook(app);
}

AppResult<void> restore_monitoring_in_turn(AppHandle& app, const TurnQueue::Turn& turn) {
    auto tenant = resolve_tenant_scope(app);
    if (!tenant) {
        // Nobody usable is signed in: arrivals are watched for the sign-in prompt instead.
        if (turn.superseded()) return {};
        return start_presence_watcher_hook(app);
    }
    const auto database = open_database(app);
    if (!database) {
        // A damaged database is told in the tray and the window, which offers a fresh start.
        const auto persistence = app.try_state<db::DocumentDropPersistenceState>();
        if (persistence && db::is_damaged_database(*persistence))
            return companion::refresh_tray_after_batch_change(app);
        return {};
    }

    auto enabled = persistence::read_monitoring_enabled(database, *tenant);
    if (!enabled) return tl::unexpected(db::app_error_from_store_error(enabled.error()));
    if (!enabled->value_or(false)) {
        supervisor_log.info("Document Drop monitoring restore: persisted preference is disabled");
        return companion::refresh_tray_after_batch_change(app);
    }
    const auto layout = resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    auto& fs = *runtime_state(app).file_system;
    if (!awaits_missing_drop_folder(fs, *layout, database, *tenant) && !create_managed_drop_folder(fs, *layout)) {
        supervisor_log.warn("Managed folder missing on restore; disabling monitoring");
        if (auto stored = persistence::persist_monitoring_enabled(database, *tenant); !stored)
            return tl::unexpected(db::app_error_from_store_error(stored.error()));
        return {};
    }
    if (auto repaired = repositories::repair_document_drop_store(database, *tenant); !repaired)
        return tl::unexpected(db::app_error_from_store_error(repaired.error()));
    // A newer lifecycle queued behind this one decides whose supervisor runs.
    if (turn.superseded()) return {};
    auto started = start_document_drop_supervisor(app, *tenant, *layout, database);
    // A supervisor that runs is restored, also when its first announcement failed (answered below).
    if (!started && !document_drop_supervisor_running(app)) return started;
    if (auto refreshed = companion::refresh_tray_after_batch_change(app); !refreshed) return refreshed;
    supervisor_log.info("Document Drop monitoring restored from persisted preference");
    return started;
}

AppResult<void> restore_monitoring_from_preference(AppHandle& app) {
    if (auto runtime = registered_runtime(app); !runtime) return tl::unexpected(runtime.error());
    const auto turn = take_lifecycle_turn(app);
    return restore_monitoring_in_turn(app, turn);
}

AppResult<void> document_drop_lifecycle_login(AppHandle& app) {
    auto registered = registered_runtime(app);
    if (!registered) return tl::unexpected(registered.error());
    auto& runtime = **registered;
    const auto turn = runtime.lifecycle_queue.take();
    lifecycle_log.info("Document Drop lifecycle: login or business switch");
    if (auto stopped = stop_presence_watcher_hook(app); !stopped) return stopped;
    if (auto stopped = stop_document_drop_supervisor(app); !stopped) return stopped;
    if (const auto app_state = app.try_state<AppState>()) {
        app_state->document_drop_window_state->write([](state::DocumentDropWindowState& window) {
            window.signed_out_arrivals.clear();
            window.dismissed_arrivals.clear();
        });
    }

    auto context = load_tenant_scope_from_credentials(app);
    if (!context) return tl::unexpected(context.error());
    const auto scope = context->scope();
    if (const auto database = open_database(app)) {
        // A failed re-keying leaves the legacy rows for the next sign-in; this tenant's own rows and its
        // monitoring do not wait for it.
        if (auto rekeyed = persistence::rekey_legacy_tenant_scope(database, *context, scope); !rekeyed)
            lifecycle_log.warn({{"err", rekeyed.error().display()}},
                               "Document Drop lifecycle: re-keying legacy rows failed");
        if (auto paused = persistence::read_monitoring_paused(database, scope); paused && paused->has_value())
            set_monitoring_paused_flag(*runtime.monitoring_paused_flag, **paused);
    }
    // Start at sign-in follows every account of the device, this one included; its failures are logged.
    (void)sync_autostart_with_monitoring(app);
    // The tray catches up at the next change; the restore matters more.
    if (auto refreshed = companion::refresh_tray_after_batch_change(app); !refreshed)
        lifecycle_log.warn(err_field(refreshed.error()), "Document Drop lifecycle: tray refresh failed");
    return restore_monitoring_in_turn(app, turn);
}

AppResult<void> document_drop_lifecycle_logout(AppHandle& app) {
    auto registered = registered_runtime(app);
    if (!registered) return tl::unexpected(registered.error());
    auto& runtime = **registered;
    const auto turn = runtime.lifecycle_queue.take();
    lifecycle_log.info("Document Drop lifecycle: logout");
    AppResult<void> outcome = stop_document_drop_supervisor(app);
    if (outcome) {
        if (auto tenant = resolve_tenant_scope(app)) {
            if (!open_database(app)) {
                lifecycle_log.warn(
                    "Document Drop lifecycle: tenant release skipped, persistence unavailable");
            } else {
                outcome = sync::release_outgoing_tenant(app, *tenant);
            }
        }
    }
    // Whatever failed: nothing of the signed-out user's stays in memory.
    set_monitoring_paused_flag(*runtime.monitoring_paused_flag, false);
    if (auto passwords = runtime.encrypted_pdf_passwords->lock()) (*passwords)->clear();
    if (!outcome) return outcome;
    if (turn.superseded()) return {};
    return start_presence_watcher_hook(app);
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

// The Document Drop settings and monitoring commands: the retention preference, switching monitoring
// on (folder, Quick Access pin, preferences, start at sign-in, supervisor) and off, pausing and
// resuming it, reading every setting back, and a fresh start after the database was found damaged.
#include <array>

#include <common/json_record.hpp>

#include "commands/document_drop.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/quick_access.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/monitoring.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/runtime/workers.hpp"
#include "logging/logging.hpp"
#include "platform/shell.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace common = lumenook::common;
namespace dd = lumenook_desktop_lib::document_drop;
namespace runtime = dd::runtime;
using dd::persistence::RetentionPolicy;

tl::expected<RetentionPolicy, std::string> read_retention_policy(const Json& value) {
    if (!value.is_string()) return tl::unexpected(common::json_invalid_type(value, "variant identifier"));
    const auto& word = value.get_ref<const std::string&>();
    if (auto policy = dd::persistence::parse_retention_policy(word)) return *policy;
    return tl::unexpected(
        fmt::format("unknown variant `{}`, expected `keep_local` or `remove_after_handoff`", word));
}

struct SetRetentionPreferenceRequest {
    RetentionPolicy preference = RetentionPolicy::KeepLocal;

    static tl::expected<SetRetentionPreferenceRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 1> kFields{{{"preference"}}};
        auto at = request_fields(value, "struct SetRetentionPreferenceRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto preference = read_required_field((*at)[0], "preference", read_retention_policy);
        if (!preference) return tl::unexpected(preference.error());
        return SetRetentionPreferenceRequest{*preference};
    }
};

struct EnableDocumentDropRequest {
    RetentionPolicy retention_preference = RetentionPolicy::KeepLocal;
    bool enable_autostart = true;

    static tl::expected<EnableDocumentDropRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 2> kFields{{{"retentionPreference"}, {"enableAutostart"}}};
        auto at = request_fields(value, "struct EnableDocumentDropRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto policy = read_required_field((*at)[0], "retentionPreference", read_retention_policy);
        if (!policy) return tl::unexpected(policy.error());
        auto autostart = read_optional_field((*at)[1], "enableAutostart", read_flag);
        if (!autostart) return tl::unexpected(autostart.error());
        return EnableDocumentDropRequest{*policy, autostart->value_or(true)};
    }
};

struct DisableDocumentDropRequest {
    static tl::expected<DisableDocumentDropRequest, std::string> decode_arg(const Json& value) {
        if (!value.is_object()) return tl::unexpected(common::json_invalid_type(value, "struct DisableDocumentDropRequest"));
        return DisableDocumentDropRequest{};
    }
};

AppResult<void> store_monitoring_enabled(const MutationScope& scope, bool enabled) {
    auto guard = scope.database->lock();
    if (!guard) return tl::unexpected(dd::db::app_error_from_store_error(guard.error()));
    if (auto stored = dd::persistence::upsert_monitoring_enabled(**guard, scope.tenant, enabled); !stored)
        return tl::unexpected(
            dd::db::app_error_from_store_error(dd::persistence::lifecycle_error_into_message(stored.error())));
    return {};
}

AppResult<void> set_retention_preference(AppHandle& app, const SetRetentionPreferenceRequest& request) {
    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());
    if (auto stored = dd::persistence::upsert_retention_preference(scope->database, scope->tenant, request.preference);
        !stored)
        return tl::unexpected(dd::db::app_error_from_store_error(stored.error()));
    return {};
}

AppResult<void> enable_monitoring(AppHandle& app, const EnableDocumentDropRequest& request) {
    auto& drop = runtime::runtime_state(app);
    const auto layout = runtime::resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    if (auto created = runtime::create_managed_drop_folder(*drop.file_system, *layout); !created) return created;
    (void)dd::pin_managed_folder(app.try_state<platform::ShellAutomation>().get(), *drop.file_system,
                                 layout->managed_folder);

    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());
    if (auto stored = dd::persistence::upsert_retention_preference(scope->database, scope->tenant,
                                                                   request.retention_preference);
        !stored)
        return tl::unexpected(dd::db::app_error_from_store_error(stored.error()));
    if (auto stored = store_monitoring_enabled(*scope, true); !stored) return stored;

    if (request.enable_autostart) {
        if (auto enabled = app.desktop().set_autostart(true); !enabled) {
            log.warn({{"code", "autostart_enable_failed"}, {"err", enabled.error().message}}, "");
            if (auto reverted = runtime::revert_monitoring_enabled(scope->database, scope->tenant); !reverted)
                return reverted;
            return tl::unexpected(AppError::internal("Unable to enable Lumenook Desktop autostart"));
        }
    } else {
        // This tenant counts now, so the aggregate normally switches start at sign-in on.
        (void)runtime::sync_autostart_with_monitoring(app);
    }

    AppResult<void> started;
    bool running = false;
    {
        const auto turn = runtime::take_lifecycle_turn(app);
        started = runtime::start_document_drop_supervisor(app, scope->tenant, *layout, scope->database);
        running = started || runtime::document_drop_supervisor_running(app);
    }
    // A supervisor that runs keeps monitoring on even when its first announcement failed; that error
    // is answered once the tray shows the watch.
    if (!running) {
        log.warn({{"code", "supervisor_start_failed"}, {"err", started.error().display()}}, "");
        auto reverted = runtime::revert_monitoring_enabled(scope->database, scope->tenant);
        // Another account of the device may still watch: start at sign-in follows all of them.
        (void)runtime::sync_autostart_with_monitoring(app);
        if (!reverted) return reverted;
        return started;
    }

    if (auto refreshed = dd::companion::refresh_tray_after_batch_change(app); !refreshed) return refreshed;
    log.info("Document Drop monitoring enabled");
    return started;
}

AppResult<void> disable_monitoring(AppHandle& app) {
    {
        const auto turn = runtime::take_lifecycle_turn(app);
        if (auto stopped = runtime::stop_document_drop_supervisor(app); !stopped) return stopped;
    }
    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());
    if (auto stored = store_monitoring_enabled(*scope, false); !stored) return stored;
    app.runtime().spawn([&app] { (void)runtime::sync_autostart_with_monitoring(app); });
    if (auto refreshed = dd::companion::refresh_tray_after_batch_change(app); !refreshed) return refreshed;
    log.info("Document Drop monitoring disabled");
    return {};
}

AppResult<void> set_monitoring_paused(AppHandle& app, bool paused) {
    // Nothing in the tray changes for a pause that was not stored.
    if (auto done = paused ? runtime::pause_document_drop_monitoring(app) : runtime::resume_document_drop_monitoring(app);
        !done)
        return done;
    // The menu changes at once; the pages hear of it at the next refresh (no tray-state event).
    if (auto posted = dd::companion::post_tray_menu_rebuild(app, dd::companion::mark_tray_monitoring_paused(app, paused));
        !posted)
        return posted;
    log.debug({{"paused", paused}}, "set_document_drop_monitoring_paused");
    return {};
}

// A database found damaged is set aside and a new one made; Document Drop then starts as it does at
// start-up. The new database holds no preference yet: monitoring stays off until it is turned on again.
AppResult<void> reset_database(AppHandle& app) {
    auto persistence = app.try_state<dd::db::DocumentDropPersistenceState>();
    if (!persistence) return tl::unexpected(AppError::internal("Document Drop persistence state missing"));
    auto& drop = runtime::runtime_state(app);
    auto set_aside = dd::db::start_fresh_document_drop_database(*persistence, *drop.file_system,
                                                                runtime::now_millis(app.clock()));
    if (!set_aside) return tl::unexpected(set_aside.error());
    if (auto restored = runtime::restore_monitoring_from_preference(app); !restored) return restored;
    if (auto started = runtime::ensure_document_drop_workers(app, drop); !started)
        log.warn({{"err", started.error().display()}}, "Document Drop sync worker start skipped");
    return {};
}

AppResult<Json> read_settings(AppHandle& app) {
    const auto layout = runtime::resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());

    auto enabled = dd::persistence::read_monitoring_enabled(scope->database, scope->tenant);
    if (!enabled) return tl::unexpected(dd::db::app_error_from_store_error(enabled.error()));
    RetentionPolicy retention = RetentionPolicy::KeepLocal;
    {
        auto guard = scope->database->lock();
        if (!guard) return tl::unexpected(dd::db::app_error_from_store_error(guard.error()));
        auto stored = dd::repositories::read_retention_preference(**guard, scope->tenant);
        if (!stored)
            return tl::unexpected(
                dd::db::app_error_from_store_error(dd::persistence::lifecycle_error_into_message(stored.error())));
        retention = stored->value_or(RetentionPolicy::KeepLocal);
    }
    const bool autostart = app.desktop().autostart_enabled().value_or(false);
    const bool paused = runtime::is_monitoring_paused(*runtime::runtime_state(app).monitoring_paused_flag);

    std::optional<dd::repositories::DocumentDropActiveTenantContext> active;
    if (auto context = runtime::load_tenant_scope_from_credentials(app)) {
        auto guard = scope->database->lock();
        if (!guard) return tl::unexpected(dd::db::app_error_from_store_error(guard.error()));
        active = dd::repositories::load_active_tenant_context(
            **guard,
            dd::repositories::ResolvedTenant{context->account_id, context->business_id, context->business_name,
                                             context->user_email, context->device_id},
            paused, 0);
    }

    Json out = Json::object();
    out["monitoringEnabled"] = enabled->value_or(false);
    out["monitoringPaused"] = paused;
    out["retentionPreference"] = std::string(dd::persistence::retention_policy_as_str(retention));
    out["managedFolderPath"] = platform::path_text(layout->managed_folder);
    out["autostartEnabled"] = autostart;
    out["featureAvailable"] = true;
    if (active) out["activeTenant"] = state::active_tenant_json(*active);
    return out;
}

}  // namespace

void register_document_drop_settings_commands(CommandTable& table) {
    table.add(
        "set_document_drop_retention_preference", Execution::Async,
        [](CommandContext& ctx, SetRetentionPreferenceRequest request) -> CommandResult {
            return from_app_result(set_retention_preference(ctx.app, request));
        },
        required<SetRetentionPreferenceRequest>("request"));
    table.add(
        "enable_document_drop_monitoring", Execution::Async,
        [](CommandContext& ctx, EnableDocumentDropRequest request) -> CommandResult {
            return from_app_result(enable_monitoring(ctx.app, request));
        },
        required<EnableDocumentDropRequest>("request"));
    table.add(
        "disable_document_drop_monitoring", Execution::Async,
        [](CommandContext& ctx, DisableDocumentDropRequest) -> CommandResult {
            return from_app_result(disable_monitoring(ctx.app));
        },
        required<DisableDocumentDropRequest>("request"));
    table.add(
        "set_document_drop_monitoring_paused", Execution::Async,
        [](CommandContext& ctx, bool paused) -> CommandResult {
            return from_app_result(set_monitoring_paused(ctx.app, paused));
        },
        required<bool>("paused"));
    table.add("reset_document_drop_database", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(reset_database(ctx.app));
    });
    table.add("get_document_drop_settings", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(read_settings(ctx.app));
    });
}

}  // namespace lumenook_desktop_lib::commands::document_drop

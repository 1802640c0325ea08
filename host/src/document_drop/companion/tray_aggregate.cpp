#include "document_drop/companion/tray_aggregate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app_identity.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/presence_watcher.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::document_drop::companion {
namespace {

using platform::MenuItem;
using state::TrayMonitoringState;

const logging::Logger tray_log{"lumenook_desktop_lib::document_drop::companion::tray_aggregate"};

std::uint32_t count_value(std::int64_t count) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
}

AppError store_failure(persistence::LifecycleError error) {
    return db::app_error_from_store_error(persistence::lifecycle_error_into_message(std::move(error)));
}

// Batches that wait for review: not yet sent, visible, with at least one file ready to go.
persistence::StoreResult<std::int64_t> count_pending_review(db::Connection& connection, const persistence::TenantScope& scope) {
    auto statement = connection.prepare(
        "SELECT COUNT(DISTINCT b.local_batch_id) FROM local_batches AS b WHERE b.lifecycle_state IN ('collecting', "
        "'awaiting_destination', 'ready_to_send', 'saved_for_later') AND b.tenant_visibility = 'active' AND " +
        persistence::tenant_predicate("b.", 1) +
        " AND EXISTS (SELECT 1 FROM local_files AS f WHERE f.local_batch_id = b.local_batch_id AND f.file_state IN "
        "('staged', 'duplicate_warning'))");
    if (statement) persistence::bind_tenant(*statement, scope, 1);
    return persistence::query_single_integer(statement);
}

// Files that need the user, in batches still in play.
persistence::StoreResult<std::int64_t> count_needing_attention(db::Connection& connection,
                                                               const persistence::TenantScope& scope) {
    auto statement = connection.prepare(
        "SELECT COUNT(*) FROM local_files AS f JOIN local_batches AS b ON b.local_batch_id = f.local_batch_id WHERE "
        "f.file_state = 'needs_attention' AND b.tenant_visibility = 'active' AND b.lifecycle_state NOT IN "
        "('handed_off', 'cancelled') AND " + persistence::tenant_predicate("f.", 1));
    if (statement) persistence::bind_tenant(*statement, scope, 1);
    return persistence::query_single_integer(statement);
}

// What the running supervisor reported: the drop folder before the disk, and what it left out.
void add_intake_conditions(AppHandle& app, TraySnapshot& snapshot) {
    const auto runtime_state = app.try_state<runtime::DocumentDropRuntimeState>();
    if (!runtime_state) return;
    auto conditions = runtime_state->intake_conditions->lock();
    if (!conditions) return;
    const auto& now = **conditions;
    if (now.folder_unavailable) snapshot.condition = state::TrayCondition::FolderUnavailable;
    else if (now.disk_full) snapshot.condition = state::TrayCondition::DiskFull;
    for (const auto& entry : now.skipped.entries)
        snapshot.skipped_files.push_back({entry.path, std::string(runtime::skip_reason_word(entry.reason))});
    snapshot.skipped_file_count = count_value(static_cast<std::int64_t>(now.skipped.total));
}

// A database found damaged at start: nothing can be counted, the window offers a fresh start.
AppResult<void> publish_damaged_database_state(AppHandle& app, const persistence::DocumentDropTenantContext& context) {
    TraySnapshot snapshot;
    snapshot.condition = state::TrayCondition::DatabaseDamaged;
    snapshot.active_tenant = state::DocumentDropActiveTenantContext{
        context.account_id, context.business_id, context.business_name, context.user_email, false, false, 0, 0};
    return store_and_announce_tray_state(app, snapshot);
}

}  // namespace

TrayMenuLabels tray_status_label(const TraySnapshot& snapshot) {
    TrayMenuLabels out;
    const auto count = snapshot.pending_review_count;
    out.show_label = count > 0 ? fmt::format("Show Document Drop ({})", count) : std::string("Show Document Drop");
    if (snapshot.condition == state::TrayCondition::DatabaseDamaged)
        out.status_label = "Document Drop's records are damaged; open Document Drop to start fresh";
    else if (!snapshot.enabled) out.status_label = "Document Drop disabled";
    else if (snapshot.condition == state::TrayCondition::FolderUnavailable)
        out.status_label = "The Lumenook Drop folder is missing; put it back to go on";
    else if (snapshot.condition == state::TrayCondition::DiskFull)
        out.status_label = "The disk is full; free some space to go on";
    else if (snapshot.needs_attention) out.status_label = "Needs attention";
    else if (count > 0) out.status_label = fmt::format("Pending review ({})", count);
    else if (snapshot.monitoring == TrayMonitoringState::Watching) out.status_label = "Watching Lumenook Drop";
    else if (snapshot.monitoring == TrayMonitoringState::Paused) out.status_label = "Monitoring paused";
    else out.status_label = "Document Drop disabled";
    out.show = out.open_folder = out.settings = snapshot.enabled;
    // The window is where a damaged database is started fresh; nothing can be enabled before that.
    const bool damaged = snapshot.condition == state::TrayCondition::DatabaseDamaged;
    if (damaged) out.show = true;
    out.pause = snapshot.enabled && snapshot.monitoring == TrayMonitoringState::Watching;
    out.resume = snapshot.enabled && snapshot.monitoring == TrayMonitoringState::Paused;
    out.enable = !snapshot.enabled && !damaged;
    return out;
}

platform::Menu document_drop_tray_menu(const TraySnapshot& snapshot) {
    const auto labels = tray_status_label(snapshot);
    return {
        MenuItem::item("document_drop_show", labels.show_label, labels.show),
        MenuItem::item("document_drop_open_folder", "Open Lumenook Drop Folder", labels.open_folder),
        MenuItem::item("document_drop_status", labels.status_label, false),
        MenuItem::item("document_drop_pause", "Pause Monitoring", labels.pause),
        MenuItem::item("document_drop_resume", "Resume Monitoring", labels.resume),
        MenuItem::item("document_drop_settings", "Document Drop Settings\u2026", labels.settings),
        MenuItem::item("document_drop_enable", "Enable Document Drop\u2026", labels.enable),
        MenuItem::make_separator(),
        MenuItem::item("show", "Open Lumenook Desktop"),
        MenuItem::make_separator(),
        MenuItem::item("quit", "Quit Lumenook Desktop"),
    };
}

platform::DesktopStatus build_document_drop_tray_menu(AppHandle& app, const TraySnapshot& snapshot) {
    if (!app.desktop().has_tray_icon(tray::kTrayId)) return {};
    return app.desktop().set_tray_menu(tray::kTrayId, document_drop_tray_menu(snapshot));
}

AppResult<void> rebuild_tray_menu(AppHandle& app, const TraySnapshot& snapshot) {
    if (auto built = build_document_drop_tray_menu(app, snapshot); !built)
        return tl::unexpected(AppError::internal(built.error().message));
    return {};
}

AppResult<void> post_tray_menu_rebuild(AppHandle& app, const TraySnapshot& snapshot) {
    app.desktop().post_to_main([&app, snapshot] {
        if (auto rebuilt = rebuild_tray_menu(app, snapshot); !rebuilt)
            tray_log.error({{"error", rebuilt.error().message}}, "failed to refresh Document Drop tray menu");
    });
    return {};
}

platform::DesktopStatus emit_tray_state_event(AppHandle& app, const TraySnapshot& snapshot) {
    return app.desktop().emit_all(kTrayStateEvent, platform::Json{{"snapshot", state::tray_snapshot_json(snapshot)}});
}

TraySnapshot mark_tray_monitoring_paused(AppHandle& app, bool paused) {
    auto& window_state = app.state<AppState>().document_drop_window_state;
    window_state->write([paused](state::DocumentDropWindowState& s) {
        s.tray_snapshot.monitoring = paused ? state::TrayMonitoringState::Paused : state::TrayMonitoringState::Watching;
    });
    return window_state->read([](const state::DocumentDropWindowState& s) { return s.tray_snapshot; });
}

AppResult<void> store_and_announce_tray_state(AppHandle& app, const TraySnapshot& snapshot) {
    app.state<AppState>().document_drop_window_state->write(
        [&](state::DocumentDropWindowState& s) { s.tray_snapshot = snapshot; });
    (void)emit_tray_state_event(app, snapshot);
    return post_tray_menu_rebuild(app, snapshot);
}

AppResult<void> refresh_tray_after_batch_change(AppHandle& app) {
    // The tenant and its full context come from one read of the sign-in record.
    auto context = runtime::load_tenant_scope_from_credentials(app);
    if (!context) return publish_document_drop_tray_state(app);
    const auto scope = context->scope();
    auto connection = db::require_document_drop_connection(app);
    if (!connection) {
        const auto persistence = app.try_state<db::DocumentDropPersistenceState>();
        if (persistence && db::is_damaged_database(*persistence))
            return publish_damaged_database_state(app, *context);
        return tl::unexpected(connection.error());
    }
    auto enabled = persistence::read_monitoring_enabled(*connection, scope);
    if (!enabled) return tl::unexpected(db::app_error_from_store_error(enabled.error()));
    const bool monitoring_on = enabled->value_or(false);
    auto runtime_state = app.try_state<runtime::DocumentDropRuntimeState>();
    const bool paused = runtime_state && runtime::is_monitoring_paused(*runtime_state->monitoring_paused_flag);

    TraySnapshot snapshot;
    {
        auto guard = (*connection)->lock();
        if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
        auto review = count_pending_review(**guard, scope);
        if (!review) return tl::unexpected(store_failure(review.error()));
        auto attention = count_needing_attention(**guard, scope);
        if (!attention) return tl::unexpected(store_failure(attention.error()));
        snapshot.pending_review_count = count_value(*review);
        snapshot.needs_attention = *attention > 0;
        snapshot.active_tenant = repositories::load_active_tenant_context(
            **guard,
            repositories::ResolvedTenant{context->account_id, context->business_id, context->business_name,
                                         context->user_email, context->device_id},
            paused, snapshot.pending_review_count);
    }
    snapshot.enabled = monitoring_on;
    snapshot.monitoring = !monitoring_on ? TrayMonitoringState::Disabled
                          : paused       ? TrayMonitoringState::Paused
                                         : TrayMonitoringState::Watching;
    if (monitoring_on) add_intake_conditions(app, snapshot);
    return store_and_announce_tray_state(app, snapshot);
}

AppResult<void> publish_document_drop_tray_state(AppHandle& app) {
    if (runtime::resolve_tenant_scope(app)) return {};
    TraySnapshot snapshot;
    snapshot.enabled = runtime::monitoring_enabled_on_device(app).value_or(false);
    snapshot.monitoring = snapshot.enabled ? TrayMonitoringState::Watching : TrayMonitoringState::Disabled;
    snapshot.pending_unclaimed_arrival_count = count_value(static_cast<std::int64_t>(
        app.state<AppState>().document_drop_window_state->read(
            [](const state::DocumentDropWindowState& s) { return s.signed_out_arrivals.size(); })));
    state::DocumentDropActiveTenantContext signed_out;
    signed_out.signed_out = true;
    snapshot.active_tenant = signed_out;
    return store_and_announce_tray_state(app, snapshot);
}

}  // namespace lumenook_desktop_lib::document_drop::companion

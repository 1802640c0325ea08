#include "document_drop/persistence/tenant.hpp"

#include <chrono>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

using db::Connection;
using db::DatabaseError;

std::string tenant_predicate(std::string_view prefix, int n) {
    return fmt::format("{0}account_id = ?{1} AND {0}business_id = ?{2} AND {0}device_id = ?{3}", prefix, n, n + 1,
                       n + 2);
}

void bind_tenant(db::Statement& statement, const TenantScope& scope, int n) {
    const auto device = scope.device_id.text();  // bound as a copy, so the array may go at once
    statement.bind(n, scope.account_id)
        .bind(n + 1, scope.business_id)
        .bind(n + 2, std::string_view(device.data(), device.size()));
}

std::string now_millis_text() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms <= 0 ? std::string("0") : std::to_string(ms);
}

namespace {

// Inserts the scope's preference row with one column set, or updates just that column.
StoreResult<void> upsert_preference_column(Connection& connection, const TenantScope& scope, std::string_view column,
                                           const std::optional<std::string>& text,
                                           std::optional<std::int64_t> number) {
    auto statement = connection.prepare(fmt::format(
        "INSERT INTO account_device_preferences (account_id, business_id, device_id, {0}, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(account_id, business_id, device_id) DO UPDATE SET "
        "{0} = excluded.{0}, updated_at = excluded.updated_at",
        column));
    if (!statement) return tl::unexpected(LifecycleError::sqlite(statement.error()));
    bind_tenant(*statement, scope, 1);
    if (number) statement->bind(4, *number);
    else statement->bind(4, text);
    statement->bind(5, now_millis_text());
    if (auto done = statement->run(); !done) return tl::unexpected(LifecycleError::sqlite(done.error()));
    return {};
}

db::DbResult<std::optional<bool>> read_flag(const db::DocumentDropConnection& handle, const TenantScope& scope,
                                            std::string_view column) {
    auto guard = handle->lock();
    if (!guard) return tl::unexpected(guard.error());
    auto as_db_error = [](db::SqliteError e) { return lifecycle_error_into_message(LifecycleError::sqlite(e)); };
    auto statement = (*guard)->prepare(
        fmt::format("SELECT {} FROM account_device_preferences WHERE {}", column, tenant_predicate("", 1)));
    if (!statement) return tl::unexpected(as_db_error(statement.error()));
    bind_tenant(*statement, scope, 1);
    auto row = statement->step();
    if (!row) return tl::unexpected(as_db_error(row.error()));
    if (!*row) return std::optional<bool>{};
    auto value = statement->optional_integer(0);
    if (!value) return tl::unexpected(as_db_error(value.error()));
    if (!*value) return std::optional<bool>{};
    return std::optional<bool>(**value != 0);
}

}  // namespace

StoreResult<void> upsert_monitoring_enabled(Connection& connection, const TenantScope& scope, bool enabled) {
    return upsert_preference_column(connection, scope, "monitoring_enabled", std::nullopt, enabled ? 1 : 0);
}

StoreResult<void> upsert_monitoring_paused(Connection& connection, const TenantScope& scope, bool paused) {
    return upsert_preference_column(connection, scope, "monitoring_paused", std::nullopt, paused ? 1 : 0);
}

StoreResult<bool> count_monitoring_enabled_scopes(Connection& connection, std::string_view device_id) {
    auto statement = connection.prepare(
        "SELECT COUNT(*) FROM account_device_preferences WHERE device_id = ?1 AND monitoring_enabled = 1");
    if (statement) statement->bind(1, device_id);
    return query_single_integer(statement).map([](std::int64_t count) { return count > 0; });
}

StoreResult<std::optional<FileTenant>> find_file_tenant_by_source_path(Connection& connection,
                                                                       std::string_view source_path) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT account_id, business_id, device_id FROM local_files WHERE source_path = ?1 LIMIT 1"),
        LifecycleError::sqlite);
    statement.bind(1, source_path);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), LifecycleError::sqlite);
    if (!found) return std::optional<FileTenant>{};
    FileTenant tenant;
    LUMENOOK_ASSIGN_OR_RETURN(tenant.account_id, statement.text(0), LifecycleError::sqlite);
    LUMENOOK_ASSIGN_OR_RETURN(tenant.business_id, statement.text(1), LifecycleError::sqlite);
    LUMENOOK_ASSIGN_OR_RETURN(tenant.device_id, statement.text(2), LifecycleError::sqlite);
    return std::optional<FileTenant>(std::move(tenant));
}

StoreResult<bool> has_active_inbox_claim(Connection& connection, std::string_view normalized_source_path) {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare("SELECT 1 FROM inbox_source_claims WHERE normalized_source_path = ?1 "
                                                 "AND claim_state = 'active' LIMIT 1"),
                              LifecycleError::sqlite);
    statement.bind(1, normalized_source_path);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), LifecycleError::sqlite);
    return found;
}

db::DbResult<std::optional<bool>> read_monitoring_enabled(const db::DocumentDropConnection& handle,
                                                          const TenantScope& scope) {
    return read_flag(handle, scope, "monitoring_enabled");
}

db::DbResult<std::optional<bool>> read_monitoring_paused(const db::DocumentDropConnection& handle,
                                                         const TenantScope& scope) {
    return read_flag(handle, scope, "monitoring_paused");
}

db::DbResult<void> persist_monitoring_enabled(const db::DocumentDropConnection& handle, const TenantScope& scope) {
    auto guard = handle->lock();
    if (!guard) return tl::unexpected(guard.error());
    if (auto done = upsert_monitoring_enabled(**guard, scope, false); !done)
        return tl::unexpected(lifecycle_error_into_message(done.error()));
    return {};
}

db::DbResult<void> upsert_retention_preference(const db::DocumentDropConnection& handle, const TenantScope& scope,
                                               RetentionPolicy policy) {
    auto guard = handle->lock();
    if (!guard) return tl::unexpected(guard.error());
    if (auto done = upsert_preference_column(**guard, scope, "retention_preference",
                                             std::string(retention_policy_as_str(policy)), std::nullopt);
        !done)
        return tl::unexpected(lifecycle_error_into_message(done.error()));
    return {};
}

namespace {

// Tables whose legacy rows simply take the canonical scope: nothing in them can clash across scopes
// (their keys are their own ids; an idempotency key names its batch).
constexpr std::string_view kMovedTables[] = {"local_files", "document_acknowledgements", "operations",
                                             "operation_request_attempts", "inbox_source_claims"};
// Tables keyed by the scope: a legacy row whose canonical twin exists is dropped (the canonical one is
// the newer sign-in's), the others move.
constexpr std::string_view kMergedTables[] = {"account_device_preferences", "client_manifests"};

// The legacy batches take the canonical scope. Their display numbers, and their folder numbers on a
// date the canonical scope already used, continue after the canonical scope's, so that no number is
// held twice.
db::SqlResult<void> move_legacy_batches(Connection& connection, const DocumentDropTenantContext& context,
                                        const std::string& device_id) {
    auto max_display = connection.prepare(
        "SELECT COALESCE(MAX(display_sequence), 0) FROM local_batches WHERE account_id = ?1 AND business_id "
        "= ?2 "
        "AND device_id = ?3");
    if (!max_display) return tl::unexpected(max_display.error());
    max_display->bind_all(context.account_id, context.business_id, device_id);
    if (auto row = max_display->step_row(); !row) return tl::unexpected(row.error());
    auto display_offset = max_display->integer(0);
    if (!display_offset) return tl::unexpected(display_offset.error());

    auto update = connection.prepare(
        "UPDATE local_batches SET account_id = ?4, business_id = ?5, display_sequence = display_sequence + "
        "?6, "
        "folder_sequence = folder_sequence + COALESCE((SELECT MAX(c.folder_sequence) FROM local_batches c "
        "WHERE c.account_id = ?4 AND c.business_id = ?5 AND c.device_id = ?3 AND c.folder_date = "
        "local_batches.folder_date AND c.local_batch_id NOT IN (SELECT local_batch_id FROM "
        "temp.rekey_moved_batches)), 0) "
        "WHERE account_id = ?1 AND business_id = ?2 AND device_id = ?3");
    if (!update) return tl::unexpected(update.error());
    update->bind_all(context.user_email, context.business_slug, device_id, context.account_id,
                     context.business_id, *display_offset);
    if (auto done = update->run(); !done) return tl::unexpected(done.error());
    return {};
}

db::SqlResult<void> rekey_rows(Connection& connection, const DocumentDropTenantContext& context,
                               const std::string& device_id) {
    auto tx = db::Transaction::begin(connection);
    if (!tx) return tl::unexpected(tx.error());
    // ?1..?3 the legacy scope, ?4 and ?5 the canonical pair where the statement moves rows.
    auto run = [&](const std::string& sql, bool moves = true) -> db::SqlResult<void> {
        auto statement = connection.prepare(sql);
        if (!statement) return tl::unexpected(statement.error());
        if (moves)
            statement->bind_all(context.user_email, context.business_slug, device_id, context.account_id,
                                context.business_id);
        else
            statement->bind_all(context.user_email, context.business_slug, device_id);
        if (auto done = statement->run(); !done) return tl::unexpected(done.error());
        return {};
    };
    constexpr std::string_view kLegacy = "account_id = ?1 AND business_id = ?2 AND device_id = ?3";
    // The legacy batches, by id, while they still carry the legacy scope: the folder numbering above
    // must not count them as canonical once the first of them has moved.
    if (auto made = connection.execute_batch(
            "CREATE TEMP TABLE IF NOT EXISTS rekey_moved_batches (local_batch_id TEXT PRIMARY KEY); "
            "DELETE FROM temp.rekey_moved_batches");
        !made)
        return tl::unexpected(made.error());
    if (auto listed =
            run(fmt::format(
                    "INSERT INTO temp.rekey_moved_batches SELECT local_batch_id FROM local_batches WHERE {}",
                    kLegacy),
                /*moves=*/false);
        !listed)
        return listed;
    if (auto moved = move_legacy_batches(connection, context, device_id); !moved) return moved;
    for (std::string_view table : kMovedTables) {
        if (auto moved =
                run(fmt::format("UPDATE {} SET account_id = ?4, business_id = ?5 WHERE {}", table, kLegacy));
            !moved)
            return moved;
    }
    for (std::string_view table : kMergedTables) {
        if (auto moved = run(fmt::format("UPDATE OR IGNORE {} SET account_id = ?4, business_id = ?5 WHERE {}",
                                         table, kLegacy));
            !moved)
            return moved;
        if (auto dropped = run(fmt::format("DELETE FROM {} WHERE {}", table, kLegacy), /*moves=*/false);
            !dropped)
            return dropped;
    }
    if (auto cleared = connection.execute_batch("DELETE FROM temp.rekey_moved_batches"); !cleared)
        return tl::unexpected(cleared.error());
    auto alias = connection.prepare(
        "INSERT INTO legacy_tenant_scope_aliases (legacy_account_id, legacy_business_id, device_id, "
        "canonical_account_id, canonical_business_id, rekeyed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT DO NOTHING");
    if (!alias) return tl::unexpected(alias.error());
    alias->bind_all(context.user_email, context.business_slug, device_id, context.account_id,
                    context.business_id, now_millis_text());
    if (auto done = alias->run(); !done) return tl::unexpected(done.error());
    return tx->commit();
}

}  // namespace

db::DbResult<void> rekey_legacy_tenant_scope(const db::DocumentDropConnection& handle,
                                             const DocumentDropTenantContext& context, const TenantScope& scope) {
    auto guard = handle->lock();
    if (!guard) return tl::unexpected(guard.error());
    Connection& connection = **guard;
    auto failure = [](db::SqliteError e) { return lifecycle_error_into_message(LifecycleError::sqlite(e)); };
    const std::string& device_id = scope.device_id.to_string();
    if (context.user_email != context.account_id || context.business_slug != context.business_id) {
        bool done_before = false;
        auto count = connection.prepare(
            "SELECT COUNT(*) FROM legacy_tenant_scope_aliases WHERE legacy_account_id = ?1 AND "
            "legacy_business_id = ?2 AND device_id = ?3");
        if (count) {
            count->bind_all(context.user_email, context.business_slug, device_id);
            if (count->step_row()) {
                auto n = count->integer(0);
                done_before = n && *n == 1;
            }
        }
        if (!done_before) {
            if (auto rekeyed = rekey_rows(connection, context, device_id); !rekeyed)
                return tl::unexpected(failure(rekeyed.error()));
        }
    }
    if (auto stored = upsert_preference_column(connection, scope, "business_display_name",
                                               context.business_name, std::nullopt);
        !stored)
        return tl::unexpected(lifecycle_error_into_message(stored.error()));
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::persistence

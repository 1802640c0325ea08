#include "document_drop/sync/tenant_release.hpp"

#include <fmt/format.h>

#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

namespace {

// Runs one tenant-restricted statement whose ?1 is the time text and ?2..?4 the tenant.
AppResult<void> run_release_statement(AppHandle& app, const TenantScope& tenant,
                                      std::string_view statement_text) {
    auto handle = db::require_document_drop_connection(app);
    if (!handle) return tl::unexpected(handle.error());
    auto guard = (*handle)->lock();
    if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
    auto failure = [](db::SqliteError e) {
        return db::app_error_from_store_error(
            persistence::lifecycle_error_into_message(persistence::LifecycleError::sqlite(e)));
    };
    auto statement =
        (*guard)->prepare(fmt::format("{} AND {}", statement_text, persistence::tenant_predicate("", 2)));
    if (!statement) return tl::unexpected(failure(statement.error()));
    statement->bind(1, persistence::now_millis_text());
    persistence::bind_tenant(*statement, tenant, 2);
    if (auto done = statement->run(); !done) return tl::unexpected(failure(done.error()));
    return {};
}

}  // namespace

AppResult<void> replan_unattempted_in_flight_operations(AppHandle& app, const TenantScope& tenant) {
    return run_release_statement(
        app, tenant,
        "UPDATE operations SET operation_state = 'planned', claim_token = NULL, claim_expires_at = NULL, "
        "claimed_at = NULL, updated_at = ?1 WHERE operation_state = 'in_flight' AND last_attempt_at IS NULL");
}

AppResult<void> release_active_inbox_source_claims(AppHandle& app, const TenantScope& tenant) {
    return run_release_statement(app, tenant,
                                 "UPDATE inbox_source_claims SET claim_state = 'released', released_at = ?1 "
                                 "WHERE claim_state = 'active'");
}

AppResult<void> release_outgoing_tenant(AppHandle& app, const TenantScope& tenant) {
    if (auto replanned = replan_unattempted_in_flight_operations(app, tenant); !replanned) return replanned;
    return release_active_inbox_source_claims(app, tenant);
}

}  // namespace lumenook_desktop_lib::document_drop::sync

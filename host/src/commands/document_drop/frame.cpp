#include "commands/document_drop/frame.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/events.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

namespace dd = lumenook_desktop_lib::document_drop;

void log_unannounced(std::string_view command, const AppResult<void>& published) {
    if (!published)
        log.warn({{"err", published.error().display()}}, "{}: change stored but its announcement failed", command);
}

AppResult<MutationScope> open_mutation_scope(AppHandle& app) {
    auto tenant = dd::runtime::resolve_tenant_scope(app);
    if (!tenant) return tl::unexpected(tenant.error());
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());
    return MutationScope{std::move(*tenant), std::move(*database)};
}

AppError wrap_lifecycle_error(LifecycleError error) {
    const AppError inner = persistence::app_error_from_lifecycle_error(std::move(error));
    return db::app_error_from_store_error(db::DatabaseError::io(inner.display()));
}

AppResult<void> publish_batch_mutation(AppHandle& app, const Uuid& batch_id, std::uint64_t revision) {
    (void)dd::emit_batch_updated(app, batch_id, revision, dd::BatchUpdateReason::LifecycleChanged);
    return dd::companion::refresh_tray_after_batch_change(app);
}

AppResult<void> publish_mutation_reply(AppHandle& app, const BatchMutationResponse& reply) {
    if (auto done = publish_batch_mutation(app, reply.snapshot.local_batch_id, reply.snapshot.revision); !done)
        return done;
    return dd::companion::refresh_tray_after_batch_change(app);
}

AppResult<void> publish_mutation_reply(AppHandle& app, const MoveFilesBetweenBatchesResponse& reply) {
    if (auto done = publish_batch_mutation(app, reply.source_batch_id, reply.source_revision); !done) return done;
    if (auto done = publish_batch_mutation(app, reply.target_batch_id, reply.target_revision); !done) return done;
    return dd::companion::refresh_tray_after_batch_change(app);
}

void announce_mutation(AppHandle& app, std::string_view command, const BatchMutationResponse& reply) {
    log_unannounced(command, publish_mutation_reply(app, reply));
}

void announce_mutation(AppHandle& app, std::string_view command, const MoveFilesBetweenBatchesResponse& reply) {
    log_unannounced(command, publish_mutation_reply(app, reply));
}

StoreResult<BatchMutationResponse> reload_reply(db::Connection& connection, const TenantScope& tenant,
                                                const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(auto snapshot, dd::repositories::load_batch_snapshot(connection, tenant, batch_id));
    return BatchMutationResponse{std::move(snapshot)};
}

StoreResult<MoveFilesBetweenBatchesResponse> reload_move_reply(db::Connection& connection, const TenantScope& tenant,
                                                               const Uuid& source, const Uuid& target) {
    LUMENOOK_ASSIGN_OR_RETURN(auto from, dd::repositories::load_batch_snapshot(connection, tenant, source));
    LUMENOOK_ASSIGN_OR_RETURN(auto to, dd::repositories::load_batch_snapshot(connection, tenant, target));
    const auto from_revision = from.revision;
    const auto to_revision = to.revision;
    return MoveFilesBetweenBatchesResponse{source, from_revision, target, to_revision, std::move(from), std::move(to)};
}

// Through the contract's text writer, so the reply keeps the contract's member order.
CommandResult reply_json(const AppResult<BatchMutationResponse>& reply) {
    if (!reply) return fail(reply.error());
    std::string text;
    persistence::serialize_batch_mutation_response(*reply, text);
    return ok(Json::parse(text));
}

CommandResult reply_json(const AppResult<MoveFilesBetweenBatchesResponse>& reply) {
    if (!reply) return fail(reply.error());
    std::string text;
    persistence::serialize_move_files_response(*reply, text);
    return ok(Json::parse(text));
}

}  // namespace lumenook_desktop_lib::commands::document_drop

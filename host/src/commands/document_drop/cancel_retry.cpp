// Undoing or repeating the sending of a batch: cancel (settled at once when nothing is in flight, else
// by the sync worker once the running operation ends), the retry of a stopped sync, and the retry of a
// batch's local clean-up.
#include <common/assign_or_return.hpp>

#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/events.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/wake.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/sync_issues.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "document_drop/workflow/cancellation.hpp"
#include "document_drop/workflow/file_moves.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

namespace dd = lumenook_desktop_lib::document_drop;
using dd::persistence::BatchLifecycleState;

namespace {

constexpr std::string_view kCancelQueuedBatchRequest = "struct CancelQueuedBatchRequest";
constexpr std::string_view kRetrySyncBatchRequest = "struct RetrySyncBatchRequest";
using CancelQueuedBatchRequest = NamedBatchRevisionRequest<&kCancelQueuedBatchRequest>;
using RetrySyncBatchRequest = NamedBatchRevisionRequest<&kRetrySyncBatchRequest>;

struct RetryLocalCleanupRequest {
    Uuid local_batch_id;

    static tl::expected<RetryLocalCleanupRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 1> kFields{{{"localBatchId"}}};
        auto at = request_fields(value, "struct RetryLocalCleanupRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
        if (!id) return tl::unexpected(id.error());
        return RetryLocalCleanupRequest{*id};
    }
};

bool may_cancel(BatchLifecycleState state) {
    using BLS = BatchLifecycleState;
    return state == BLS::Queued || state == BLS::Syncing || state == BLS::Cancelling || state == BLS::NeedsAttention;
}

struct Cancellation {
    BatchMutationResponse reply;
    std::vector<Uuid> files;  // whose passwords are forgotten
};

StoreResult<Cancellation> cancel(db::Connection& c, const TenantScope& tenant, const BatchRevisionRequest& request) {
    const auto& batch_id = request.local_batch_id;
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, batch_id));
    if (!may_cancel(batch.lifecycle_state))
        return tl::unexpected(LifecycleError::invalid_enum("cancel is not available for this batch state"));
    if (auto done = dd::workflow::set_batch_cancel_requested(c, tenant, batch_id, true); !done)
        return tl::unexpected(done.error());
    // A second cancel of a batch already cancelling only tries to settle it.
    if (batch.lifecycle_state != BatchLifecycleState::Cancelling) {
        LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                                  dd::workflow::transition_batch_lifecycle(c, tenant, batch_id, request.expected_revision,
                                                                           BatchLifecycleState::Cancelling));
    }
    LUMENOOK_ASSIGN_OR_RETURN(const bool in_flight, dd::repositories::count_in_flight_operations(c, tenant, batch_id));
    if (!in_flight) {
        if (auto settled = dd::workflow::finish_batch_cancellation(c, tenant, batch_id); !settled)
            return tl::unexpected(settled.error());
    }
    LUMENOOK_ASSIGN_OR_RETURN(auto files, dd::workflow::list_batch_file_ids(c, tenant, batch_id));
    LUMENOOK_ASSIGN_OR_RETURN(auto reply, reload_reply(c, tenant, batch_id));
    return Cancellation{std::move(reply), std::move(files)};
}

CommandResult cancel_command(CommandContext& ctx, CancelQueuedBatchRequest request) {
    auto scope = open_mutation_scope(ctx.app);
    if (!scope) return fail(scope.error());
    auto cancelled = run_locked_mutation(*scope, [&](db::Connection& c, const TenantScope& t) {
        return cancel(c, t, request);
    });
    if (!cancelled) return fail(cancelled.error());
    if (auto passwords = dd::runtime::runtime_state(ctx.app).encrypted_pdf_passwords->lock())
        for (const auto& file : cancelled->files) (*passwords)->erase(file);
    announce_mutation(ctx.app, ctx.command, cancelled->reply);
    return reply_json(cancelled->reply);
}

StoreResult<BatchMutationResponse> retry_sync(db::Connection& c, const TenantScope& tenant,
                                              const BatchRevisionRequest& request) {
    const auto& batch_id = request.local_batch_id;
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, batch_id));
    if (batch.lifecycle_state != BatchLifecycleState::NeedsAttention)
        return tl::unexpected(LifecycleError::invalid_enum("retry is only available for a needs-attention batch"));
    if (auto fresh = dd::workflow::require_revision(batch.revision, request.expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    const std::string now = persistence::now_millis_text();
    // Files first: they are chosen by the operations that are still failed.
    static const std::string kRequeueFiles =
        "UPDATE local_files SET file_state = 'queued', updated_at = ?1 WHERE local_batch_id = ?2 AND file_state IN "
        "('uploading', 'failed') AND " + persistence::tenant_predicate("", 3) +
        " AND logical_document_id IN (SELECT o.logical_document_id FROM operations AS o WHERE o.local_batch_id = ?2 "
        "AND o.operation_state = 'failed' AND o.logical_document_id IS NOT NULL AND " +
        persistence::tenant_predicate("o.", 3) + ")";
    static const std::string kReplan =
        "UPDATE operations SET operation_state = 'planned', last_error = NULL, claim_token = NULL, claimed_at = NULL, "
        "claim_expires_at = NULL, updated_at = ?1 WHERE local_batch_id = ?2 AND operation_state = 'failed' AND " +
        persistence::tenant_predicate("", 3);
    std::int64_t replanned = 0;
    for (const auto* sql : {&kRequeueFiles, &kReplan}) {
        auto statement = c.prepare(*sql);
        if (statement) {
            statement->bind_all(now, batch_id.to_string());
            persistence::bind_tenant(*statement, tenant, 3);
        }
        LUMENOOK_ASSIGN_OR_RETURN(replanned, persistence::run_changes(statement));
    }
    if (replanned == 0) return tl::unexpected(LifecycleError::invalid_enum("batch has no failed operations to retry"));
    if (auto cleared = dd::sync::clear_batch_sync_issue(c, tenant, batch_id); !cleared)
        return tl::unexpected(cleared.error());
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                              dd::workflow::transition_batch_lifecycle(c, tenant, batch_id, batch.revision,
                                                                       BatchLifecycleState::Queued));
    return reload_reply(c, tenant, batch_id);
}

CommandResult retry_sync_command(CommandContext& ctx, RetrySyncBatchRequest request) {
    auto reply = perform_batch_mutation(ctx.app, ctx.command, [&](db::Connection& c, const TenantScope& t) {
        return retry_sync(c, t, request);
    });
    if (reply) {
        auto& runtime = dd::runtime::runtime_state(ctx.app);
        if (auto started = dd::runtime::ensure_document_drop_workers(ctx.app, runtime); !started)
            log.debug("retry_document_drop_sync: worker start skipped: {}", started.error().message);
        dd::runtime::wake_document_drop_workers(*runtime.sync_worker_slot, *runtime.maintenance_worker_slot);
    }
    return reply_json(reply);
}

// The clean-up's back-off is local housekeeping: no revision step, and its errors carry no
// "Internal error" layer.
CommandResult retry_local_cleanup_command(CommandContext& ctx, RetryLocalCleanupRequest request) {
    auto scope = open_mutation_scope(ctx.app);
    if (!scope) return fail(scope.error());
    auto reply = [&]() -> AppResult<BatchMutationResponse> {
        auto guard = scope->database->lock();
        if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
        auto loaded = dd::repositories::defer_batch_cleanup(**guard, scope->tenant, request.local_batch_id,
                                                            std::nullopt, std::nullopt)
                          .and_then([&] { return reload_reply(**guard, scope->tenant, request.local_batch_id); });
        if (!loaded)
            return tl::unexpected(
                db::app_error_from_store_error(persistence::lifecycle_error_into_message(std::move(loaded).error())));
        return std::move(*loaded);
    }();
    if (!reply) return fail(reply.error());
    auto& runtime = dd::runtime::runtime_state(ctx.app);
    dd::runtime::wake_document_drop_worker(*runtime.maintenance_worker_slot);
    (void)dd::emit_batch_updated(ctx.app, request.local_batch_id, reply->snapshot.revision,
                                 dd::BatchUpdateReason::LocalMaintenanceChanged);
    log_unannounced(ctx.command, dd::companion::refresh_tray_after_batch_change(ctx.app));
    return reply_json(reply);
}

}  // namespace

void register_cancel_retry_commands(CommandTable& table) {
    table.add("cancel_document_drop_queued_batch", Execution::Async, cancel_command,
              required<CancelQueuedBatchRequest>("request"));
    table.add("retry_document_drop_sync", Execution::Async, retry_sync_command,
              required<RetrySyncBatchRequest>("request"));
    table.add("retry_document_drop_local_cleanup", Execution::Async, retry_local_cleanup_command,
              required<RetryLocalCleanupRequest>("request"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop

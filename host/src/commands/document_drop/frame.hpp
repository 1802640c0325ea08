#pragma once
// The frame every Document Drop command that changes a batch or a file runs in: resolve the tenant,
// take the shared database, do the command's database work under the database lock inside one
// savepoint (a refusal or a failure part-way rolls all of it back), release the lock, announce each
// batch of the reply ("document-drop://batch-updated", reason lifecycle_changed, then a tray refresh)
// and a last tray refresh, and reply with the reply record as JSON.
//
//     return reply_json(perform_batch_mutation(ctx.app, ctx.command,
//         [&](db::Connection& c, const TenantScope& tenant) -> StoreResult<BatchMutationResponse> {
//             LUMENOOK_ASSIGN_OR_RETURN(auto revision, transition_batch_lifecycle(c, tenant, id, expected, target));
//             return reload_reply(c, tenant, id);
//         }));
//
// Errors reach the page as kind Internal: a store refusal in the wrapped form "database I/O error:
// Internal error: <lifecycle text>"; no database as "Document Drop persistence unavailable"; a poisoned
// lock as "database I/O error: database mutex poisoned"; the tenant's own error unchanged. Nothing is
// announced unless the database work committed. Once it has, a failing announcement or tray refresh is
// logged and the reply is still the success: the change is stored, and the page reloads on its next
// event.
//
// Threading: the database lock is held for the work alone, never across an announcement; bodies run on
// the command's task.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "error.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

// The one logger of the Document Drop commands, whichever file they are in.
inline const logging::Logger log{"lumenook_desktop_lib::commands::document_drop"};

namespace db = lumenook_desktop_lib::document_drop::db;
namespace persistence = lumenook_desktop_lib::document_drop::persistence;
using persistence::BatchMutationResponse;
using persistence::LifecycleError;
using persistence::MoveFilesBetweenBatchesResponse;
using persistence::StoreResult;
using persistence::TenantScope;

// Where a command's database work runs: the signed-in tenant and the shared connection.
struct MutationScope {
    TenantScope tenant;
    db::DocumentDropConnection database;
};

// The tenant (its error unchanged), then the registered database ("Document Drop persistence
// unavailable" when it holds none).
AppResult<MutationScope> open_mutation_scope(AppHandle& app);

// A refusal of the database work as the page receives it: "database I/O error: Internal error: {}".
AppError wrap_lifecycle_error(LifecycleError error);

// Runs `work(connection, tenant)` under the database lock inside one savepoint; its error is wrapped.
template <class F>
auto run_locked_mutation(const MutationScope& scope, F&& work)
    -> AppResult<typename std::invoke_result_t<F, db::Connection&, const TenantScope&>::value_type> {
    auto guard = scope.database->lock();
    if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
    db::Connection& connection = **guard;
    auto savepoint = db::Savepoint::begin(connection, "document_drop_command");
    if (!savepoint) return tl::unexpected(wrap_lifecycle_error(LifecycleError::sqlite(savepoint.error())));
    auto result = std::forward<F>(work)(connection, scope.tenant);
    if (!result) return tl::unexpected(wrap_lifecycle_error(std::move(result).error()));
    if (auto released = savepoint->release(); !released)
        return tl::unexpected(wrap_lifecycle_error(LifecycleError::sqlite(released.error())));
    return std::move(*result);
}

// Emits batch-updated {id, revision, "lifecycle_changed"} (an emit failure is dropped), then refreshes
// the tray and answers the refresh's result.
AppResult<void> publish_batch_mutation(AppHandle& app, const Uuid& batch_id, std::uint64_t revision);
// The reply's batches (source before target), then one more tray refresh; the first failure ends it.
AppResult<void> publish_mutation_reply(AppHandle& app, const BatchMutationResponse& reply);
AppResult<void> publish_mutation_reply(AppHandle& app, const MoveFilesBetweenBatchesResponse& reply);
// A failed announcement of a stored change, logged under the command's name (nothing for success).
void log_unannounced(std::string_view command, const AppResult<void>& published);
// The same as publish_mutation_reply, with a failure only logged.
void announce_mutation(AppHandle& app, std::string_view command, const BatchMutationResponse& reply);
void announce_mutation(AppHandle& app, std::string_view command, const MoveFilesBetweenBatchesResponse& reply);

// The whole frame: scope, locked work, announcement. The reply, or the error of a step before the
// commit.
template <class F>
auto perform_batch_mutation(AppHandle& app, std::string_view command, F&& work)
    -> AppResult<typename std::invoke_result_t<F, db::Connection&, const TenantScope&>::value_type> {
    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());
    auto reply = run_locked_mutation(*scope, std::forward<F>(work));
    if (reply) announce_mutation(app, command, *reply);
    return reply;
}

// The reply of a batch's own change: its snapshot as it now stands.
StoreResult<BatchMutationResponse> reload_reply(db::Connection& connection, const TenantScope& tenant,
                                                const Uuid& batch_id);
// The reply of a change to two batches, both reloaded (source first).
StoreResult<MoveFilesBetweenBatchesResponse> reload_move_reply(db::Connection& connection, const TenantScope& tenant,
                                                               const Uuid& source, const Uuid& target);

// The command's answer: the reply as JSON, or the error object.
CommandResult reply_json(const AppResult<BatchMutationResponse>& reply);
CommandResult reply_json(const AppResult<MoveFilesBetweenBatchesResponse>& reply);

// A command body for the table whose database work is `work(connection, tenant, request)`:
//     table.add("set_document_drop_file_selection", Execution::Async,
//               batch_mutation_command<SetFileSelectionRequest>(set_selection),
//               required<SetFileSelectionRequest>("request"));
template <class Request, class Work>
auto batch_mutation_command(Work work) {
    return [work](CommandContext& ctx, Request request) -> CommandResult {
        return reply_json(perform_batch_mutation(ctx.app, ctx.command, [&](db::Connection& c, const TenantScope& t) {
            return work(c, t, request);
        }));
    };
}

}  // namespace lumenook_desktop_lib::commands::document_drop

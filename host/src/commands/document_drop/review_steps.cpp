// The review steps of the companion window: continue to the destination, go back a step, park a batch
// for later and bring a parked batch back. Each is one checked lifecycle move.
#include <common/assign_or_return.hpp>
#include <fmt/format.h>

#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace dd = lumenook_desktop_lib::document_drop;
using dd::persistence::BatchLifecycleState;
using dd::workflow::transition_batch_lifecycle;
using BLS = BatchLifecycleState;

constexpr std::string_view kContinueBatchRequest = "struct ContinueBatchRequest";
constexpr std::string_view kBackBatchRequest = "struct BackBatchRequest";
constexpr std::string_view kSaveBatchForLaterRequest = "struct SaveBatchForLaterRequest";
constexpr std::string_view kResumeBatchRequest = "struct ResumeBatchRequest";
using ContinueBatchRequest = NamedBatchRevisionRequest<&kContinueBatchRequest>;
using BackBatchRequest = NamedBatchRevisionRequest<&kBackBatchRequest>;
using SaveBatchForLaterRequest = NamedBatchRevisionRequest<&kSaveBatchForLaterRequest>;
using ResumeBatchRequest = NamedBatchRevisionRequest<&kResumeBatchRequest>;

// A move to one fixed state.
template <BatchLifecycleState Target>
StoreResult<BatchMutationResponse> move_to(db::Connection& c, const TenantScope& tenant,
                                           const BatchRevisionRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                              transition_batch_lifecycle(c, tenant, request.local_batch_id, request.expected_revision,
                                                         Target));
    return reload_reply(c, tenant, request.local_batch_id);
}

StoreResult<BatchMutationResponse> go_back(db::Connection& c, const TenantScope& tenant,
                                           const BatchRevisionRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    BLS target;
    switch (batch.lifecycle_state) {
        case BLS::AwaitingDestination: target = BLS::Collecting; break;
        case BLS::ReadyToSend: target = BLS::AwaitingDestination; break;
        default:
            return tl::unexpected(LifecycleError::invalid_enum(fmt::format(
                "cannot go back from {}", dd::workflow::batch_lifecycle_variant_name(batch.lifecycle_state))));
    }
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                              transition_batch_lifecycle(c, tenant, request.local_batch_id, request.expected_revision,
                                                         target));
    return reload_reply(c, tenant, request.local_batch_id);
}

// Only a parked batch is resumed; its selection starts afresh from what each file's state allows.
StoreResult<BatchMutationResponse> resume(db::Connection& c, const TenantScope& tenant,
                                          const BatchRevisionRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    if (auto fresh = dd::workflow::require_revision(batch.revision, request.expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    if (batch.lifecycle_state != BLS::SavedForLater)
        return tl::unexpected(LifecycleError{LifecycleError::IllegalTransition{}});
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                              transition_batch_lifecycle(c, tenant, request.local_batch_id, request.expected_revision,
                                                         BLS::Collecting));
    static const std::string kReselect =
        "UPDATE local_files SET is_selected_for_send = CASE WHEN file_state IN ('staged', 'duplicate_warning') THEN 1 "
        "WHEN file_state = 'needs_attention' THEN 0 ELSE is_selected_for_send END, updated_at = ?1 "
        "WHERE local_batch_id = ?2 AND " + persistence::tenant_predicate("", 3);
    auto statement = c.prepare(kReselect);
    if (statement) {
        statement->bind_all(persistence::now_millis_text(), request.local_batch_id.to_string());
        persistence::bind_tenant(*statement, tenant, 3);
    }
    if (auto done = persistence::run_changes(statement); !done) return tl::unexpected(done.error());
    return reload_reply(c, tenant, request.local_batch_id);
}

}  // namespace

void register_review_step_commands(CommandTable& table) {
    table.add("continue_document_drop_batch", Execution::Async,
              batch_mutation_command<ContinueBatchRequest>(move_to<BLS::AwaitingDestination>),
              required<ContinueBatchRequest>("request"));
    table.add("back_document_drop_batch", Execution::Async, batch_mutation_command<BackBatchRequest>(go_back),
              required<BackBatchRequest>("request"));
    table.add("save_document_drop_batch_for_later", Execution::Async,
              batch_mutation_command<SaveBatchForLaterRequest>(move_to<BLS::SavedForLater>),
              required<SaveBatchForLaterRequest>("request"));
    table.add("resume_document_drop_batch", Execution::Async, batch_mutation_command<ResumeBatchRequest>(resume),
              required<ResumeBatchRequest>("request"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop

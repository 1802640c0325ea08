#include "document_drop/workflow/batch_lifecycle.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/snapshots.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

using namespace persistence;

namespace {

constexpr std::array<std::string_view, 10> kVariantNames{
    "Collecting", "SavedForLater", "AwaitingDestination", "ReadyToSend", "Queued",
    "Syncing",    "Cancelling",    "NeedsAttention",      "HandedOff",   "Cancelled"};

}  // namespace

std::uint16_t batch_transition_mask(BatchLifecycleState from) {
    return kBatchTransitionMasks[static_cast<std::size_t>(from)];
}

bool is_allowed_batch_transition(BatchLifecycleState from, BatchLifecycleState to) {
    if (from == to) return true;
    return (batch_transition_mask(from) >> static_cast<unsigned>(to)) & 1u;
}

std::string_view batch_lifecycle_variant_name(BatchLifecycleState state) {
    return kVariantNames[static_cast<std::size_t>(state)];
}

StoreResult<void> require_revision(std::uint64_t stored, std::uint64_t expected) {
    if (stored != expected) return tl::unexpected(LifecycleError{LifecycleError::RevisionConflict{expected, stored}});
    return {};
}

bool is_editable_batch_state(BatchLifecycleState state) {
    using BLS = BatchLifecycleState;
    return state == BLS::Collecting || state == BLS::SavedForLater || state == BLS::AwaitingDestination ||
           state == BLS::ReadyToSend;
}

StoreResult<void> require_editable_batch(BatchLifecycleState state) {
    if (!is_editable_batch_state(state))
        return tl::unexpected(LifecycleError::invalid_enum("batch cannot be changed in its current state"));
    return {};
}

StoreResult<std::uint64_t> transition_batch_lifecycle(db::Connection& connection, const TenantScope& tenant,
                                                      const Uuid& batch_id, std::uint64_t expected_revision,
                                                      BatchLifecycleState target) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, repositories::load_batch_snapshot(connection, tenant, batch_id));
    if (auto fresh = require_revision(batch.revision, expected_revision); !fresh) return tl::unexpected(fresh.error());
    if (!is_allowed_batch_transition(batch.lifecycle_state, target))
        return tl::unexpected(LifecycleError{LifecycleError::IllegalTransition{}});

    static const std::string kMove =
        "UPDATE local_batches SET lifecycle_state = ?1, revision = ?2, updated_at = ?3 WHERE local_batch_id = ?4 "
        "AND revision = ?5 AND " + tenant_predicate("", 6);
    auto statement = connection.prepare(kMove);
    if (statement) {
        statement->bind_all(batch_lifecycle_state_as_str(target), static_cast<std::int64_t>(expected_revision + 1),
                            now_millis_text(), batch_id.to_string(), static_cast<std::int64_t>(expected_revision));
        bind_tenant(*statement, tenant, 6);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    if (changed == 0)
        return tl::unexpected(LifecycleError{LifecycleError::RevisionConflict{expected_revision, expected_revision}});
    return expected_revision + 1;
}

}  // namespace lumenook_desktop_lib::document_drop::workflow

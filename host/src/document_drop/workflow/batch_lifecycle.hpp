#pragma once
// The moves a batch may make between its ten lifecycle states, and the one checked write of a move.
// Every lifecycle change goes through `transition_batch_lifecycle` (the batch commands, the sync worker,
// the reconcilers, the sync issues), except confirm-and-send's own queued statement and the store's
// batch creation and file withdrawal.
//
//     LUMENOOK_ASSIGN_OR_RETURN(const auto revision,
//                               transition_batch_lifecycle(connection, tenant, batch, expected, BLS::Queued));
//
// A move to the state the batch is in is always allowed and still raises the revision by one. The stored
// revision is compared before the move is judged, so a stale caller hears of the conflict first.
//
// Threading: the caller holds the Document Drop database lock; nothing here takes a lock.
#include <array>
#include <cstdint>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

using persistence::BatchLifecycleState;

// Per state, in the state's numeric order, the set of targets it may move to (bit n = state n).
inline constexpr std::array<std::uint16_t, 10> kBatchTransitionMasks{
    0x206,  // collecting: saved_for_later, awaiting_destination, cancelled
    0x205,  // saved_for_later: collecting, awaiting_destination, cancelled
    0x209,  // awaiting_destination: collecting, ready_to_send, cancelled
    0x214,  // ready_to_send: awaiting_destination, queued, cancelled
    0x261,  // queued: collecting, syncing, cancelling, cancelled
    0x1C1,  // syncing: collecting, cancelling, needs_attention, handed_off
    0x201,  // cancelling: collecting, cancelled
    0x271,  // needs_attention: collecting, queued, syncing, cancelling, cancelled
    0x000,  // handed_off: final
    0x000,  // cancelled: final
};

std::uint16_t batch_transition_mask(BatchLifecycleState from);
// The same state always; otherwise the target's bit in the mask of `from`.
bool is_allowed_batch_transition(BatchLifecycleState from, BatchLifecycleState to);

// "Collecting", "SavedForLater", ...: the state as messages print it.
std::string_view batch_lifecycle_variant_name(BatchLifecycleState state);

// Moves the batch to `target` when its stored revision is `expected_revision` and the table allows
// the move; writes lifecycle_state, revision (+1) and updated_at only. Errors: what loading the batch
// answers (BatchNotFound), RevisionConflict {expected, stored} before anything is written,
// IllegalTransition, Sqlite, and RevisionConflict {expected, expected} when the row changed between the
// read and the write. Gives the new revision.
persistence::StoreResult<std::uint64_t> transition_batch_lifecycle(db::Connection& connection,
                                                                  const persistence::TenantScope& tenant,
                                                                  const Uuid& batch_id, std::uint64_t expected_revision,
                                                                  BatchLifecycleState target);

// Refuses unless the stored revision equals `expected` (RevisionConflict {expected, stored}).
persistence::StoreResult<void> require_revision(std::uint64_t stored, std::uint64_t expected);

// What a batch sends (its files, their selection, its destination) changes only before it is
// confirmed: collecting, saved_for_later, awaiting_destination and ready_to_send.
bool is_editable_batch_state(BatchLifecycleState state);
// InvalidEnum "batch cannot be changed in its current state" for any other state.
persistence::StoreResult<void> require_editable_batch(BatchLifecycleState state);

}  // namespace lumenook_desktop_lib::document_drop::workflow

#pragma once
// Moving files between two batches of one tenant: rows only (no file on disk moves, a moved file keeps
// its state, its selection and its paths), each batch's revision raised once, and a from-batch that the
// move empties retired to cancelled. The split, its undo, join and merge are built on these.
//
// Threading: the caller holds the Document Drop database lock and encloses the call in its savepoint;
// a failure part-way leaves earlier statements for that savepoint to roll back.
#include <cstdint>
#include <utility>
#include <vector>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

// The revisions of the from-batch and of the to-batch after the move.
struct MovedRevisions {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// Moves each listed file from `from` to `to`, then raises both revisions (from first). Errors:
// InvalidEnum "no files selected" for an empty list; InvalidEnum "source batch would become empty" when
// `allow_empty` is false and the list is at least as long as the from-batch's file count; BatchNotFound
// for a listed file that is not in the from-batch (or a batch that is gone); Sqlite.
persistence::StoreResult<MovedRevisions> move_files_to_batch(db::Connection& connection,
                                                             const persistence::TenantScope& tenant, const Uuid& from,
                                                             const Uuid& to, const std::vector<Uuid>& files,
                                                             bool allow_empty);

// `move_files_to_batch` allowing an empty from-batch, which is then moved to cancelled (one revision
// more; IllegalTransition from a state that cannot be cancelled).
persistence::StoreResult<MovedRevisions> move_files_between_batches(db::Connection& connection,
                                                                    const persistence::TenantScope& tenant,
                                                                    const Uuid& from, const Uuid& to,
                                                                    const std::vector<Uuid>& files);

// Every file id of the batch, in the order the database gives them.
persistence::StoreResult<std::vector<Uuid>> list_batch_file_ids(db::Connection& connection,
                                                                const persistence::TenantScope& tenant,
                                                                const Uuid& batch_id);

}  // namespace lumenook_desktop_lib::document_drop::workflow

#pragma once
// The one structured sync issue a batch carries when its hand-off needs the user: what went wrong in
// the user's terms (a fixed code), how far the hand-off got (acknowledged and total documents), which
// file is concerned and what the page may offer (retry, view details, stop and remove). Raising an
// issue moves the batch to needs_attention unless it is already handed off.
//
//     classify_sync_issue(connection, tenant, batch, SyncIssueInputs{.http_status = 503});
//
// Threading: the caller holds the Document Drop database lock, except for
// `record_existing_client_sync_issue`, which takes it itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "document_drop/db.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/persistence/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

using persistence::BatchSyncIssue;
using persistence::StoreResult;
using persistence::SyncIssueAction;
using persistence::SyncIssueCode;
using persistence::TenantScope;

// What the caller knows of the failure.
struct SyncIssueInputs {
    std::optional<std::uint16_t> http_status;     // the reply's status, when there was a reply
    bool transport_failed = false;                // the request never got a reply
    std::optional<std::string> error_code;        // the code recorded for the failed request
    std::optional<std::string> validation_code;   // the error type the back end named
    std::optional<Uuid> logical_document_id;      // the file concerned
};

// The code for the inputs: the validation code alone when there is one, then the transport failure,
// then the error code, then the HTTP status.
SyncIssueCode sync_issue_code_for(const SyncIssueInputs& inputs);

// [retry,] view_details, stop_and_remove: retry only where a new attempt can cure the failure.
std::vector<SyncIssueAction> sync_issue_allowed_actions(SyncIssueCode code);

// Builds the issue from the batch's snapshot and acknowledgements, stores it, then moves the batch to
// needs_attention (best effort: a refused move is ignored) with the failure reason
// "sync_needs_attention"; a handed-off batch keeps its state and gets no failure reason.
StoreResult<void> classify_sync_issue(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id,
                                      const SyncIssueInputs& inputs);

// Writes the issue's columns (code, status, actions joined by ",", the two counts, the file, the time).
StoreResult<void> record_batch_sync_issue(db::Connection& connection, const TenantScope& tenant,
                                          const Uuid& batch_id, const BatchSyncIssue& issue);

// The batch's document_acknowledgements rows within the tenant.
StoreResult<std::int64_t> count_batch_acknowledgements(db::Connection& connection, const TenantScope& tenant,
                                                       const Uuid& batch_id);

// Empties the issue's code, status, actions and file; keeps the counts and the revision.
StoreResult<void> clear_batch_sync_issue(db::Connection& connection, const TenantScope& tenant,
                                         const Uuid& batch_id);

// `classify_sync_issue` under the database lock; a failure as its display text ("database I/O error:
// database mutex poisoned" for a poisoned lock).
tl::expected<void, std::string> record_existing_client_sync_issue(const db::DocumentDropConnection& database,
                                                                  const TenantScope& tenant, const Uuid& batch_id,
                                                                  const SyncIssueInputs& inputs);

}  // namespace lumenook_desktop_lib::document_drop::sync

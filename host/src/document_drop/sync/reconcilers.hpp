#pragma once
// Asking the back end whether a hand-off went through, and recording what it says: the upload session
// of a batch sent to a new client (status, final client, display name, acknowledgements, finalization)
// and the upload status of a batch sent into an existing client (checked strictly; a refusal becomes
// the batch's sync issue; a complete answer hands the batch off in one transaction). The sync worker
// calls them after an ambiguous outcome, the maintenance cycle every 30 seconds.
//
//     ReconcileScope scope{backend, database, tenant, &app};
//     reconcile_existing_client_batch(scope, batch, device_id, correlation_id, destination);
//
// Only files of the batch that were selected for sending are ever recorded: an answer naming another
// batch's file writes nothing for it.
//
// Threading: any one thread at a time per call; the database mutex is taken for each short group of
// statements and never held across a request or an announcement.
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/repositories/attempt.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "document_drop/sync/backend_client.hpp"
#include "document_drop/sync/reconciliation.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

struct ReconcileScope {
    DocumentDropBackend& backend;
    db::DocumentDropConnection database;
    TenantScope tenant;
    AppHandle* app = nullptr;                        // the announcements; none: nothing is announced
    repositories::PasswordMap* passwords = nullptr;  // passwords forgotten as their files are acknowledged
};

using ReconcileResult = tl::expected<void, std::string>;

// Reads the session and records it. A 2xx reply is read, and a 404 whose content still carries the
// session's status; any other answer writes nothing and is no failure (the next pass asks again). Errors: the request's message, "invalid reconcile payload",
// a store error's display text (steps before it stay written).
ReconcileResult reconcile_new_client_batch(const ReconcileScope& scope, const Uuid& batch, const Uuid& session);

// Reads the batch's upload status: a lost answer or a retryable status writes nothing; any refusal
// (another status, a reply that does not check, a reply about another batch, client or year, an
// acknowledgement of a file the batch did not send) becomes the batch's sync issue; an answer
// acknowledging some files records them; one acknowledging all hands the batch off. Errors: a store
// error's display text.
ReconcileResult reconcile_existing_client_batch(const ReconcileScope& scope, const Uuid& batch, const Uuid& device_id,
                                                const Uuid& correlation_id,
                                                const ExistingClientDestination& destination);

// The processing status and every acknowledgement of a checked status reply, each file moved from
// uploading to acknowledged; then the file-state announcement.
ReconcileResult apply_existing_client_status(const ReconcileScope& scope, const Uuid& batch,
                                             const ExistingClientStatus& status);

// The maintenance cycle's two reconcile hooks, each asking the back end through `make_backend`.
void install_reconcile_hooks(runtime::DocumentDropWorkerHooks& hooks,
                             std::function<std::unique_ptr<DocumentDropBackend>(AppHandle&)> make_backend);

}  // namespace lumenook_desktop_lib::document_drop::sync

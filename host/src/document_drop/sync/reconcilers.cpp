#include "document_drop/sync/reconcilers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/sync/notify.hpp"
#include "document_drop/sync/sync_issues.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

namespace {

using persistence::BatchLifecycleState;
using persistence::FileState;

bool is_retryable_status(std::uint16_t status) { return status == 408 || status == 429 || status >= 500; }

// Whether a session reply is read: a 2xx one, and a 404 that still reads like one (its content carries
// the session's status). Anything else, a not-found or other error page among them, is no evidence of
// a hand-off and writes nothing.
bool reads_as_session(const BackendReply& reply) {
    if (reply.status >= 200 && reply.status <= 299) return true;
    if (reply.status != 404 || !reply.body.is_object()) return false;
    const auto content = reply.body.find("content");
    if (content == reply.body.end() || !content->is_object()) return false;
    const auto status = content->find("status");
    return status != content->end() && status->is_string();
}

// A failure of the store as the reconcile reports it.
template <class E>
ReconcileResult failed(const E& error) {
    return tl::unexpected(error.display());
}

void forget_passwords(const ReconcileScope& scope, const std::vector<DocumentAcknowledgement>& acknowledgements) {
    if (scope.passwords == nullptr) return;
    for (const auto& ack : acknowledgements)
        repositories::erase_encrypted_pdf_password(*scope.passwords, ack.logical_document_id);
}

// After a hand-off was recorded: the hand-off notice, and the lifecycle notice when the batch moved.
void announce_handoff(const ReconcileScope& scope, const Uuid& batch) {
    announce_batch_update(scope.app, scope.database, scope.tenant, batch, BatchUpdateReason::HandoffUpdated);
    bool handed_off = false;
    if (auto guard = scope.database->lock()) {
        auto snapshot = repositories::load_batch_snapshot(**guard, scope.tenant, batch);
        handed_off = snapshot && snapshot->lifecycle_state == BatchLifecycleState::HandedOff;
    }
    if (handed_off)
        announce_batch_update(scope.app, scope.database, scope.tenant, batch, BatchUpdateReason::LifecycleChanged);
}

ReconcileResult record_issue(const ReconcileScope& scope, const Uuid& batch, SyncIssueInputs inputs) {
    return record_existing_client_sync_issue(scope.database, scope.tenant, batch, inputs);
}

ReconcileResult refuse(const ReconcileScope& scope, const Uuid& batch, std::string code) {
    return record_issue(scope, batch, SyncIssueInputs{200, false, std::move(code), std::nullopt, std::nullopt});
}

}  // namespace

ReconcileResult reconcile_new_client_batch(const ReconcileScope& scope, const Uuid& batch, const Uuid& session) {
    auto reply = scope.backend.get_upload_session(session);
    if (!reply) return tl::unexpected(reply.error().message);
    if (!reads_as_session(*reply)) return {};
    auto reading = read_session_reply(reply->body);
    if (!reading) return tl::unexpected(reading.error());

    bool finalized = false;
    {
        auto guard = scope.database->lock();
        if (!guard) return failed(guard.error());
        auto& c = **guard;
        if (auto done = store_new_client_session(c, scope.tenant, batch, session, reading->status); !done)
            return failed(done.error());
        if (auto done = set_server_processing_status(c, scope.tenant, batch, reading->status); !done)
            return failed(done.error());
        if (reading->client_display_name)
            if (auto done = store_client_display_name(c, scope.tenant, batch, *reading->client_display_name); !done)
                return failed(done.error());
        auto expected = load_expected_logical_documents(c, scope.tenant, batch);
        if (!expected) return failed(expected.error());
        std::vector<DocumentAcknowledgement> kept;
        for (const auto& ack : reading->acknowledgements) {
            if (std::find(expected->begin(), expected->end(), ack.logical_document_id) == expected->end()) continue;
            if (auto done = store_acknowledgements(c, scope.tenant, batch, ack); !done) return failed(done.error());
            kept.push_back(ack);
        }
        forget_passwords(scope, kept);
        if (reading->final_client_id && reading->finalized_at) {
            if (auto done = store_finalize_evidence(c, scope.tenant, batch, session, *reading->final_client_id,
                                                    *reading->finalized_at, reading->status);
                !done)
                return failed(done.error());
            if (auto done = complete_new_client_handoff(c, scope.tenant, batch); !done) return failed(done.error());
            finalized = true;
        }
    }
    if (finalized) announce_handoff(scope, batch);
    return {};
}

ReconcileResult apply_existing_client_status(const ReconcileScope& scope, const Uuid& batch,
                                             const ExistingClientStatus& status) {
    {
        auto guard = scope.database->lock();
        if (!guard) return failed(guard.error());
        auto& c = **guard;
        if (auto done = set_server_processing_status(c, scope.tenant, batch,
                                                     std::string(processing_status_as_str(status.processing_status)));
            !done)
            return failed(done.error());
        for (const auto& ack : status.logical_uploads) {
            if (auto done = store_acknowledgements(c, scope.tenant, batch, ack); !done) return failed(done.error());
            // A file already moved on (or never uploading) keeps its state.
            (void)repositories::update_file_state(c, scope.tenant, ack.logical_document_id, batch,
                                                  FileState::Uploading, FileState::Acknowledged, std::nullopt);
        }
    }
    forget_passwords(scope, status.logical_uploads);
    announce_batch_update(scope.app, scope.database, scope.tenant, batch, BatchUpdateReason::FileStateChanged);
    return {};
}

ReconcileResult reconcile_existing_client_batch(const ReconcileScope& scope, const Uuid& batch, const Uuid& device_id,
                                                const Uuid& correlation_id,
                                                const ExistingClientDestination& destination) {
    UploadMetadata metadata;
    metadata.account_id = scope.tenant.account_id;
    metadata.business_id = scope.tenant.business_id;
    metadata.device_id = device_id;
    metadata.correlation_id = correlation_id;
    metadata.local_batch_id = batch;
    auto reply = scope.backend.get_existing_client_upload_status(batch, metadata);
    if (!reply) {
        if (reply.error().transport) return {};  // the next pass asks again
        return record_issue(scope, batch,
                            SyncIssueInputs{std::nullopt, true, std::string("transport_failed"), std::nullopt, std::nullopt});
    }
    if (reply->status != 200) {
        if (is_retryable_status(reply->status)) return {};
        return record_issue(scope, batch,
                            SyncIssueInputs{reply->status, false, fmt::format("http_{}", reply->status), std::nullopt, std::nullopt});
    }
    auto status = parse_existing_client_status(*reply);
    if (!status) return refuse(scope, batch, reconcile_error_code(status.error()));
    if (status->local_batch_id != batch) return refuse(scope, batch, "reconcile_invalid_localBatchId");
    if (status->client_id != destination.client_id) return refuse(scope, batch, "reconcile_missing_clientId");
    if (status->tax_year != destination.tax_year) return refuse(scope, batch, "reconcile_missing_taxYear");

    std::vector<Uuid> expected;
    {
        auto guard = scope.database->lock();
        if (!guard) return failed(guard.error());
        auto loaded = load_expected_logical_documents(**guard, scope.tenant, batch);
        if (!loaded) return failed(loaded.error());
        expected = std::move(*loaded);
    }
    const auto comparison = compare_acknowledgements(expected, status->logical_uploads);
    if (comparison == AcknowledgementComparison::Unexpected) return refuse(scope, batch, "unexpected_acknowledgements");
    if (auto applied = apply_existing_client_status(scope, batch, *status); !applied) return applied;
    if (comparison == AcknowledgementComparison::Pending) return {};
    {
        auto guard = scope.database->lock();
        if (!guard) return failed(guard.error());
        if (auto done = complete_existing_client_handoff(**guard, scope.tenant, batch, destination, *status, expected);
            !done)
            return failed(done.error());
    }
    announce_handoff(scope, batch);
    return {};
}

void install_reconcile_hooks(runtime::DocumentDropWorkerHooks& hooks,
                             std::function<std::unique_ptr<DocumentDropBackend>(AppHandle&)> make_backend) {
    hooks.reconcile_new_client_batch = [make_backend](const runtime::MaintenanceCycle& cycle, const Uuid& batch,
                                                      const Uuid& session) -> runtime::HookStatus {
        auto backend = make_backend(*cycle.app);
        return reconcile_new_client_batch({*backend, cycle.database, cycle.tenant, cycle.app, nullptr}, batch, session);
    };
    hooks.reconcile_existing_client_batch = [make_backend](const runtime::MaintenanceCycle& cycle, const Uuid& batch,
                                                           const ExistingClientDestination& destination)
        -> runtime::HookStatus {
        Uuid correlation_id;
        {
            auto guard = cycle.database->lock();
            if (!guard) return tl::unexpected(guard.error().display());
            auto snapshot = repositories::load_batch_snapshot(**guard, cycle.tenant, batch);
            if (!snapshot) return tl::unexpected(snapshot.error().display());
            correlation_id = snapshot->correlation_id;
        }
        auto backend = make_backend(*cycle.app);
        return reconcile_existing_client_batch({*backend, cycle.database, cycle.tenant, cycle.app, nullptr}, batch,
                                               cycle.tenant.device_id, correlation_id, destination);
    };
}

}  // namespace lumenook_desktop_lib::document_drop::sync

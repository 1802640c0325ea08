#include "document_drop/sync/worker.hpp"

#include <fmt/format.h>

#include "document_drop/json_record.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/notify.hpp"
#include "document_drop/sync/reconcilers.hpp"
#include "document_drop/sync/reconciliation.hpp"
#include "document_drop/sync/sync_issues.hpp"
#include "document_drop/workflow/cancellation.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

namespace {

const logging::Logger log{"lumenook_desktop_lib::document_drop::sync::worker"};
const logging::Logger reconciliation_log{"lumenook_desktop_lib::document_drop::sync::reconciliation"};

using namespace std::chrono_literals;
using persistence::BatchLifecycleState;
using persistence::FileState;
using persistence::OperationKind;
using persistence::OperationState;
using repositories::AttemptOutcome;
using repositories::ClaimedOperation;

std::string_view logged_kind(OperationKind kind) {
    switch (kind) {
        case OperationKind::CreateSession: return "CreateSession";
        case OperationKind::UploadDocument: return "UploadDocument";
        case OperationKind::FinalizeSession: return "FinalizeSession";
        case OperationKind::UploadExistingDocument: return "UploadExistingDocument";
    }
    return "Unknown";
}

AttemptOutcome attempt_outcome_for(ReplyClass reply_class) {
    switch (reply_class) {
        case ReplyClass::TransportFailure: return AttemptOutcome::Ambiguous;
        case ReplyClass::Rejected: return AttemptOutcome::NeedsAttention;
        case ReplyClass::Retryable: return AttemptOutcome::Retryable;
        case ReplyClass::Success: return AttemptOutcome::Succeeded;
        case ReplyClass::OtherFailure: return AttemptOutcome::Failed;
    }
    return AttemptOutcome::Failed;
}

std::optional<std::string> text_member(const Json* object, std::string_view key) {
    if (object == nullptr) return std::nullopt;
    const Json* value = find_member(*object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

template <class... Keys>
std::optional<std::string> first_text(const Json* object, Keys... keys) {
    std::optional<std::string> found;
    ((found = found ? found : text_member(object, keys)), ...);
    return found;
}

std::string trimmed(std::string text) {
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

// Runs `step` on the locked connection; a failure (a poisoned mutex included) as its display text.
template <class F>
auto locked(const db::DocumentDropConnection& database, F&& step)
    -> tl::expected<typename std::invoke_result_t<F, db::Connection&>::value_type, std::string> {
    auto guard = database->lock();
    if (!guard) return tl::unexpected(guard.error().display());
    auto result = step(**guard);
    if (!result) return tl::unexpected(result.error().display());
    if constexpr (std::is_void_v<typename decltype(result)::value_type>)
        return {};
    else
        return std::move(*result);
}

// The uploaded file moved to acknowledged. A repeat of an upload whose answer was lost finds it there
// already when the reconcile after the lost answer read the acknowledgement; that is no failure (the
// repeat would otherwise be abandoned and sent again until the operation fails).
persistence::StoreResult<void> acknowledge_uploaded_file(db::Connection& c, const TenantScope& tenant,
                                                         const Uuid& batch, const Uuid& file) {
    auto row = repositories::load_local_file(c, tenant, file);
    if (!row) return tl::unexpected(row.error());
    if (*row && (*row)->file_state == FileState::Acknowledged) return {};
    if (auto moved = repositories::update_file_state(c, tenant, file, batch, FileState::Uploading,
                                                     FileState::Acknowledged, std::nullopt);
        !moved)
        return tl::unexpected(moved.error());
    return {};
}

// What the worker knows of the batch before its request.
struct BatchView {
    persistence::BatchSnapshot snapshot;
    std::optional<Uuid> session;
};

}  // namespace

SyncWorker::SyncWorker(SyncWorkerContext context)
    : context_(std::move(context)), started_ms_(repositories::now_millis(*context_.clock)) {}

bool SyncWorker::wait(std::chrono::milliseconds timeout, bool for_wake) {
    auto& clock = *context_.clock;
    const auto deadline = clock.now() + timeout;
    std::unique_lock lock(wait_mu_);
    clock.wait_until(lock, wait_cv_, deadline,
                     [&] { return context_.stop->raised() || (for_wake && context_.wake->raised()); });
    if (context_.stop->raised()) return true;
    if (for_wake) (void)context_.wake->try_take();
    return false;
}

void SyncWorker::run() {
    auto notify = [this] {
        { std::lock_guard lock(wait_mu_); }
        wait_cv_.notify_all();
    };
    const auto stop_listener = context_.stop->add_listener(notify);
    const auto wake_listener = context_.wake->add_listener(notify);
    while (!wait(500ms, false)) {
        bool stopped = false;
        switch (run_cycle()) {
            case SyncCycle::NoTenant:
            case SyncCycle::Idle: stopped = wait(15s, true); break;
            case SyncCycle::ClaimFailed: stopped = wait(2s, false); break;
            case SyncCycle::Executed: break;
        }
        if (stopped) break;
    }
    context_.stop->remove_listener(stop_listener);
    context_.wake->remove_listener(wake_listener);
}

void SyncWorker::housekeeping(const TenantScope& tenant, std::int64_t now_ms) {
    std::vector<Uuid> settled;
    {
        auto guard = context_.database->lock();
        if (!guard) return;
        auto& c = **guard;
        // A claim older than this worker is a stopped worker's: its request is repeated now, not after
        // its lease.
        if (released_for_ != tenant && repositories::release_claims_made_before(c, tenant, started_ms_))
            released_for_ = tenant;
        if (repositories::release_expired_claims(c, tenant, now_ms) &&
            repositories::purge_orphaned_sync_rows(c, tenant))
            (void)repositories::repair_batch_outboxes(c, tenant);
        if (auto done = workflow::settle_idle_cancellations(c, tenant)) settled = std::move(*done);
    }
    for (const auto& batch : settled)
        announce_batch_update(context_.app, context_.database, tenant, batch, BatchUpdateReason::LifecycleChanged);
}

SyncCycle SyncWorker::run_cycle() {
    if (!context_.tenant_source) return SyncCycle::NoTenant;
    auto tenant = context_.tenant_source();
    if (!tenant) return SyncCycle::NoTenant;
    housekeeping(*tenant, repositories::now_millis(*context_.clock));
    auto claimed = locked(context_.database, [&](db::Connection& c) {
        return repositories::claim_next_operation(c, *tenant, repositories::now_millis(*context_.clock));
    });
    if (!claimed) {
        log.warn({{"err", claimed.error()}}, "sync worker claim failed");
        return SyncCycle::ClaimFailed;
    }
    if (!*claimed) return SyncCycle::Idle;
    log.debug({{"operation_id", (*claimed)->operation_id.to_string()}, {"kind", std::string(logged_kind((*claimed)->kind))}},
              "document drop sync executing operation");
    execute(*tenant, **claimed);
    return SyncCycle::Executed;
}

void SyncWorker::execute(const TenantScope& tenant, const ClaimedOperation& operation) {
    if (auto done = carry_out(tenant, operation); !done) {
        abandon(tenant, operation, done.error());
        return;
    }
    abandons_.erase(operation.operation_id);
}

void SyncWorker::abandon(const TenantScope& tenant, const ClaimedOperation& operation, const std::string& why) {
    log.warn({{"err", why}}, "document drop sync operation failed");
    if (++abandons_[operation.operation_id] < kAbandonsBeforeFailure) return;
    // An operation that cannot be carried out however often it is tried needs the user.
    abandons_.erase(operation.operation_id);
    auto failed = locked(context_.database, [&](db::Connection& c) -> persistence::StoreResult<void> {
        if (auto done = repositories::finish_operation(c, tenant, operation.operation_id, OperationState::Failed,
                                                       std::string("outbox_incomplete"));
            !done)
            return done;
        return classify_sync_issue(c, tenant, operation.local_batch_id,
                                   SyncIssueInputs{std::nullopt, false, std::string("outbox_incomplete"), std::nullopt, operation.logical_document_id});
    });
    if (!failed) {
        log.warn({{"err", failed.error()}}, "document drop sync operation failed");
        return;
    }
    if (context_.app)
        spawn_attention_required_notification(*context_.app, context_.database, tenant, operation.local_batch_id);
    announce_batch_update(context_.app, context_.database, tenant, operation.local_batch_id,
                          BatchUpdateReason::LifecycleChanged);
}

SyncWorker::Step SyncWorker::carry_out(const TenantScope& tenant, const ClaimedOperation& operation) {
    const Uuid& batch = operation.local_batch_id;
    auto announce = [&](BatchUpdateReason reason) {
        announce_batch_update(context_.app, context_.database, tenant, batch, reason);
    };
    auto store = [&](auto&& step) { return locked(context_.database, step); };

    // The batch moves on with its first claimed operation.
    std::optional<BatchLifecycleState> before;
    if (auto snapshot = store([&](db::Connection& c) { return repositories::load_batch_snapshot(c, tenant, batch); }))
        before = snapshot->lifecycle_state;
    if (auto begun = store([&](db::Connection& c) { return repositories::begin_batch_sync(c, tenant, batch); });
        !begun)
        return tl::unexpected(begun.error());
    if (before == BatchLifecycleState::Queued) announce(BatchUpdateReason::LifecycleChanged);

    auto view = store([&](db::Connection& c) -> persistence::StoreResult<BatchView> {
        auto snapshot = repositories::load_batch_snapshot(c, tenant, batch);
        if (!snapshot) return tl::unexpected(snapshot.error());
        auto session = load_new_client_session_id(c, tenant, batch);
        if (!session) return tl::unexpected(session.error());
        return BatchView{std::move(*snapshot), *session};
    });
    if (!view) return tl::unexpected(view.error());

    UploadMetadata metadata{tenant.account_id,
                            tenant.business_id,
                            view->snapshot.correlation_id,
                            tenant.device_id,
                            batch,
                            operation.operation_id,
                            operation.idempotency_key,
                            operation.logical_document_id,
                            std::nullopt};
    auto mark_started = [&] {
        return store([&](db::Connection& c) {
            return repositories::mark_attempt_started(c, tenant, operation.operation_id,
                                                      repositories::now_millis(*context_.clock));
        });
    };
    // The staged copy, its password, and the file moved to uploading (announced).
    auto prepare_upload = [&]() -> tl::expected<std::pair<repositories::StagedUpload, std::optional<std::string>>, std::string> {
        auto staged = repositories::load_staged_upload(context_.database, *context_.files, context_.staging_folder,
                                                       tenant, *operation.logical_document_id);
        if (!staged) return tl::unexpected(staged.error());
        auto password = context_.passwords ? repositories::lookup_encrypted_pdf_password(*context_.passwords,
                                                                                         *operation.logical_document_id)
                                           : std::nullopt;
        if (auto begun = repositories::begin_file_upload(context_.database, tenant, batch,
                                                         *operation.logical_document_id);
            !begun)
            return tl::unexpected(begun.error().display());
        announce(BatchUpdateReason::FileStateChanged);
        return std::pair{std::move(*staged), std::move(password)};
    };

    std::optional<ExistingClientDestination> destination;
    BackendResult outcome = tl::unexpected(BackendRequestError{});
    switch (operation.kind) {
        case OperationKind::CreateSession:
        case OperationKind::UploadDocument:
        case OperationKind::FinalizeSession: {
            if (auto started = mark_started(); !started) return started;
            if (operation.kind == OperationKind::CreateSession) {
                outcome = context_.backend->create_upload_session(metadata);
            } else if (operation.kind == OperationKind::UploadDocument) {
                if (!operation.logical_document_id) return tl::unexpected(std::string("upload missing logical document"));
                if (!view->session) return tl::unexpected(std::string("upload before session"));
                auto prepared = prepare_upload();
                if (!prepared) return tl::unexpected(prepared.error());
                auto& [staged, password] = *prepared;
                metadata.checksum_sha256 = staged.checksum;
                outcome = context_.backend->upload_session_document(
                    SessionDocumentUpload{*view->session, staged.file_name, staged.mime_type, staged.file_size,
                                          std::move(staged.file_data), metadata, std::move(password)});
            } else {
                if (!view->session) return tl::unexpected(std::string("finalize before session"));
                outcome = context_.backend->finalize_upload_session(*view->session, metadata);
            }
            break;
        }
        case OperationKind::UploadExistingDocument: {
            auto found = runtime::require_existing_client_destination(view->snapshot.destination);
            if (!found) return tl::unexpected(found.error());
            destination = std::move(*found);
            if (!operation.logical_document_id) return tl::unexpected(std::string("upload missing logical document"));
            auto prepared = prepare_upload();
            if (!prepared) return tl::unexpected(prepared.error());
            if (auto started = mark_started(); !started) return started;
            auto& [staged, password] = *prepared;
            metadata.checksum_sha256 = staged.checksum;
            outcome = context_.backend->upload_existing_client_document(
                ExistingClientDocumentUpload{metadata, destination->client_id, destination->tax_year, staged.file_name,
                                             "taxClient", std::move(staged.file_data), staged.mime_type,
                                             std::move(password)});
            break;
        }
    }

    // The attempt as it may be stored: the status, never the transport error's text.
    const ReplyClass reply_class = classify_reply(outcome);
    const std::optional<std::uint16_t> status =
        outcome ? std::optional<std::uint16_t>(outcome->status) : std::nullopt;
    const std::string error_code = outcome                    ? fmt::format("http_{}", outcome->status)
                                   : outcome.error().transport ? std::string("transport_ambiguous")
                                                               : outcome.error().message;
    const auto error_type = outcome ? repositories::reply_error_type(outcome->body) : std::nullopt;
    auto record_attempt = [&]() -> Step {
        return store([&](db::Connection& c) {
            return repositories::record_request_attempt(
                c, repositories::RequestAttempt{tenant.account_id, tenant.business_id, tenant.device_id,
                                                operation.operation_id, batch, attempt_outcome_for(reply_class), status,
                                                error_code});
        });
    };
    // A success's attempt is recorded only once the operation is finished: were the host to stop between
    // the two, the operation would be sent again under its key and its one upload would show two
    // succeeded attempts. Every other outcome is recorded at once.
    if (reply_class != ReplyClass::Success)
        if (auto recorded = record_attempt(); !recorded) return recorded;

    auto end_of_operation = [&]() -> Step {
        return store([&](db::Connection& c) { return repositories::finish_cancellation_if_requested(c, tenant, batch); });
    };
    auto raise_issue = [&](const std::string& last_error, SyncIssueInputs inputs) -> Step {
        if (auto done = store([&](db::Connection& c) -> persistence::StoreResult<void> {
                if (auto finished = repositories::finish_operation(c, tenant, operation.operation_id,
                                                                   OperationState::Failed, last_error);
                    !finished)
                    return finished;
                return classify_sync_issue(c, tenant, batch, inputs);
            });
            !done)
            return done;
        if (context_.app) spawn_attention_required_notification(*context_.app, context_.database, tenant, batch);
        announce(BatchUpdateReason::LifecycleChanged);
        return end_of_operation();
    };

    switch (reply_class) {
        case ReplyClass::Retryable: {
            auto count = store([&](db::Connection& c) {
                return repositories::operation_attempt_count(c, tenant, operation.operation_id);
            });
            if (!count) return tl::unexpected(count.error());
            if (*count < 5) {
                const auto next = repositories::now_millis(*context_.clock) + repositories::retry_delay_millis(*count);
                if (auto done = store([&](db::Connection& c) {
                        return repositories::reschedule_operation(c, tenant, operation.operation_id, next);
                    });
                    !done)
                    return done;
                return end_of_operation();
            }
            return raise_issue("retry_cap_exceeded",
                               SyncIssueInputs{status, false, std::string("retry_cap_exceeded"), std::nullopt, operation.logical_document_id});
        }
        case ReplyClass::Rejected:
        case ReplyClass::OtherFailure:
            return raise_issue("needs_attention",
                               SyncIssueInputs{status, false, error_code, error_type, operation.logical_document_id});
        case ReplyClass::TransportFailure: {
            ReconcileScope scope{*context_.backend, context_.database, tenant, context_.app, context_.passwords.get()};
            if (operation.kind == OperationKind::UploadExistingDocument) {
                auto reply = context_.backend->get_existing_client_upload_status(batch, metadata);
                if (!reply) return tl::unexpected(reply.error().message);
                if (reply->status == 200) {
                    if (auto read = parse_existing_client_status(*reply); read && read->local_batch_id == batch) {
                        // Only this batch's selected files: an answer about others writes nothing.
                        auto expected = store([&](db::Connection& c) {
                            return load_expected_logical_documents(c, tenant, batch);
                        });
                        if (!expected) return tl::unexpected(expected.error());
                        if (compare_acknowledgements(*expected, read->logical_uploads) !=
                            AcknowledgementComparison::Unexpected)
                            if (auto applied = apply_existing_client_status(scope, batch, *read); !applied)
                                return applied;
                    }
                }
            } else if (view->session) {
                if (auto reconciled = reconcile_new_client_batch(scope, batch, *view->session); !reconciled)
                    return reconciled;
            }
            auto count = store([&](db::Connection& c) {
                return repositories::operation_attempt_count(c, tenant, operation.operation_id);
            });
            if (!count) return tl::unexpected(count.error());
            const auto next = repositories::now_millis(*context_.clock) + repositories::ambiguous_delay_millis(*count);
            if (auto done = store([&](db::Connection& c) {
                    return repositories::finish_ambiguous_operation(c, tenant, operation.operation_id, next);
                });
                !done)
                return done;
            return end_of_operation();
        }
        case ReplyClass::Success: break;
    }

    // A success: what the back end confirmed is stored before the operation counts as done.
    const Json& body = outcome->body;
    const Json* content = find_member(body, "content");
    if (content != nullptr && !content->is_object()) content = nullptr;
    auto applied = [&]() -> Step {
        switch (operation.kind) {
            case OperationKind::CreateSession: {
                const auto session_text = text_member(content, "sessionId");
                const auto session = session_text ? Uuid::parse(*session_text) : std::nullopt;
                if (!session) return tl::unexpected(std::string("invalid create response"));
                const auto session_status = text_member(content, "status").value_or("uploading");
                if (auto done = store([&](db::Connection& c) {
                        return store_new_client_session(c, tenant, batch, *session, session_status);
                    });
                    !done)
                    return done;
                break;
            }
            case OperationKind::UploadDocument:
            case OperationKind::UploadExistingDocument: {
                if (!operation.logical_document_id) return tl::unexpected(std::string("missing logical id"));
                auto ack = repositories::reply_upload_acknowledgement(body);
                if (!ack) return tl::unexpected(std::string("invalid upload acknowledgement"));
                const bool existing = operation.kind == OperationKind::UploadExistingDocument;
                if (auto done = store([&](db::Connection& c) -> persistence::StoreResult<void> {
                        if (auto stored = store_acknowledgements(c, tenant, batch, *ack); !stored) return stored;
                        if (auto moved = acknowledge_uploaded_file(c, tenant, batch, *operation.logical_document_id);
                            !moved)
                            return moved;
                        if (existing) return set_server_processing_status(c, tenant, batch, "processing");
                        return {};
                    });
                    !done)
                    return done;
                // Acknowledged: the password has done its work and is not kept.
                if (context_.passwords)
                    repositories::erase_encrypted_pdf_password(*context_.passwords, *operation.logical_document_id);
                announce(BatchUpdateReason::FileStateChanged);
                if (!existing && view->session)
                    if (auto done = store([&](db::Connection& c) {
                            return set_server_processing_status(c, tenant, batch, "uploading");
                        });
                        !done)
                        return done;
                break;
            }
            case OperationKind::FinalizeSession: {
                const Json* ack = content ? find_member(*content, "finalizeAcknowledgement") : nullptr;
                if (ack != nullptr && !ack->is_object()) ack = nullptr;
                const auto client_id = first_text(content, "client_id", "clientId");
                const auto final_client = client_id ? client_id : text_member(ack, "clientId");
                auto finalized_at = first_text(ack, "finalizedAt", "finalized_at");
                if (!finalized_at) finalized_at = first_text(content, "finalizedAt", "finalized_at");
                const auto finalize_status = text_member(content, "status").value_or("processing");
                if (content == nullptr || !final_client) return tl::unexpected(std::string("invalid finalize response"));
                const std::string finalized = finalized_at ? trimmed(*finalized_at) : std::string();
                if (finalized.empty()) {
                    reconciliation_log.warn("finalize response missing finalizedAt; handoff evidence may be incomplete");
                    return tl::unexpected(std::string("invalid finalize response"));
                }
                if (!view->session) return tl::unexpected(std::string("missing session id after finalize"));
                if (auto done = store([&](db::Connection& c) -> persistence::StoreResult<void> {
                        if (auto stored = store_finalize_evidence(c, tenant, batch, *view->session, *final_client,
                                                                  finalized, finalize_status);
                            !stored)
                            return stored;
                        return complete_new_client_handoff(c, tenant, batch);
                    });
                    !done)
                    return done;
                announce(BatchUpdateReason::HandoffUpdated);
                if (auto now = store([&](db::Connection& c) { return repositories::load_batch_snapshot(c, tenant, batch); });
                    now && now->lifecycle_state == BatchLifecycleState::HandedOff)
                    announce(BatchUpdateReason::LifecycleChanged);
                break;
            }
        }
        return {};
    }();
    if (!applied) {
        (void)record_attempt();
        return applied;
    }
    if (auto done = store([&](db::Connection& c) {
            return repositories::finish_operation(c, tenant, operation.operation_id, OperationState::Succeeded,
                                                  std::nullopt);
        });
        !done) {
        (void)record_attempt();
        return done;
    }
    if (auto recorded = record_attempt(); !recorded) return recorded;
    if (operation.kind == OperationKind::UploadExistingDocument) {
        auto all = store([&](db::Connection& c) { return runtime::all_batch_operations_succeeded(c, tenant, batch); });
        if (!all) return tl::unexpected(all.error());
        if (*all) {
            ReconcileScope scope{*context_.backend, context_.database, tenant, context_.app, context_.passwords.get()};
            if (auto done = reconcile_existing_client_batch(scope, batch, tenant.device_id,
                                                            view->snapshot.correlation_id, *destination);
                !done)
                return done;
        }
    }
    return end_of_operation();
}

void run_document_drop_sync_worker(SyncWorkerContext context) { SyncWorker(std::move(context)).run(); }

}  // namespace lumenook_desktop_lib::document_drop::sync

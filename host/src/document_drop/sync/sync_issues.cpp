#include "document_drop/sync/sync_issues.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::document_drop::sync {
namespace {

using persistence::BatchLifecycleState;
using persistence::LifecycleError;

SyncIssueCode code_for_validation(const std::string& validation) {
    struct Entry {
        std::string_view word;
        SyncIssueCode code;
    };
    static constexpr Entry kTable[] = {
        {"empty_file", SyncIssueCode::EmptyFile},
        {"corrupt_file", SyncIssueCode::CorruptFile},
        {"file_too_large", SyncIssueCode::FileTooLarge},
        {"validation_error", SyncIssueCode::UnknownValidationError},
        {"password_required", SyncIssueCode::PasswordRequired},
        {"password_protected", SyncIssueCode::PasswordRequired},
        {"password_incorrect", SyncIssueCode::PasswordIncorrect},
        {"checksum_mismatch", SyncIssueCode::ChecksumMismatch},
        {"unsupported_file_type", SyncIssueCode::UnsupportedFileType},
        {"unknown_validation_error", SyncIssueCode::UnknownValidationError},
    };
    for (const auto& entry : kTable)
        if (validation == entry.word) return entry.code;
    return SyncIssueCode::FileTypeUnrecognized;
}

SyncIssueCode code_for_status(std::uint16_t status) {
    if (status == 400 || status == 422) return SyncIssueCode::FileTypeUnrecognized;
    if (status == 401) return SyncIssueCode::AuthenticationRequired;
    if (status == 403) return SyncIssueCode::PermissionDenied;
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return SyncIssueCode::ServerUnavailable;
    return SyncIssueCode::Unknown;
}

std::string actions_text(const std::vector<SyncIssueAction>& actions) {
    std::string text;
    for (const auto action : actions) {
        if (!text.empty()) text += ",";
        text += persistence::kSyncIssueActionWords[static_cast<std::size_t>(action)];
    }
    return text;
}

// Runs a prepared statement on the batch within the tenant: `sets` with its own parameters 1..n, the
// batch id n+1 and the tenant from n+2 on.
template <class... Values>
StoreResult<void> update_batch(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id,
                               std::string_view sets, const Values&... values) {
    constexpr int kBatchParameter = sizeof...(Values) + 1;
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format("UPDATE local_batches SET {} WHERE local_batch_id = ?{} AND {}", sets,
                                       kBatchParameter, persistence::tenant_predicate("", kBatchParameter + 1))),
        LifecycleError::sqlite);
    int n = 1;
    (statement.bind(n++, values), ...);
    statement.bind(kBatchParameter, batch_id.to_string());
    persistence::bind_tenant(statement, tenant, kBatchParameter + 1);
    if (auto done = statement.run(); !done) return tl::unexpected(LifecycleError::sqlite(done.error()));
    return {};
}

}  // namespace

SyncIssueCode sync_issue_code_for(const SyncIssueInputs& inputs) {
    if (inputs.validation_code) return code_for_validation(*inputs.validation_code);
    if (inputs.transport_failed) return SyncIssueCode::NetworkUnavailable;
    if (inputs.error_code) {
        const auto& code = *inputs.error_code;
        if (code.find("file_type") != std::string::npos || code.find("mime") != std::string::npos)
            return SyncIssueCode::FileTypeUnrecognized;
        if (code == "outbox_incomplete") return SyncIssueCode::OutboxIncomplete;
        if (code == "ambiguous_response") return SyncIssueCode::AmbiguousResponse;
    }
    return code_for_status(inputs.http_status.value_or(0));
}

std::vector<SyncIssueAction> sync_issue_allowed_actions(SyncIssueCode code) {
    switch (code) {
        case SyncIssueCode::NetworkUnavailable:
        case SyncIssueCode::ServerUnavailable:
        case SyncIssueCode::OutboxIncomplete:
        case SyncIssueCode::AmbiguousResponse:
        case SyncIssueCode::PasswordRequired:
        case SyncIssueCode::PasswordIncorrect:
            return {SyncIssueAction::Retry, SyncIssueAction::ViewDetails, SyncIssueAction::StopAndRemove};
        default:
            return {SyncIssueAction::ViewDetails, SyncIssueAction::StopAndRemove};
    }
}

StoreResult<std::int64_t> count_batch_acknowledgements(db::Connection& connection, const TenantScope& tenant,
                                                       const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT COUNT(*) FROM document_acknowledgements WHERE local_batch_id = ?1 AND " +
                           persistence::tenant_predicate("", 2)),
        LifecycleError::sqlite);
    statement.bind(1, batch_id.to_string());
    persistence::bind_tenant(statement, tenant, 2);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), LifecycleError::sqlite);
    if (!found) return 0;
    LUMENOOK_ASSIGN_OR_RETURN(const auto count, statement.integer(0), LifecycleError::sqlite);
    return count;
}

StoreResult<void> record_batch_sync_issue(db::Connection& connection, const TenantScope& tenant,
                                          const Uuid& batch_id, const BatchSyncIssue& issue) {
    // Filled in two steps: from `c ? optional(x) : nullopt`, GCC warns of a read of the unset value once
    // the statement's binding is inlined into this function (sqlite.cpp in the same unity batch).
    std::optional<std::int64_t> status;
    if (issue.http_status) status = *issue.http_status;
    const std::optional<std::string> file =
        issue.logical_document_id ? std::optional<std::string>(issue.logical_document_id->to_string()) : std::nullopt;
    return update_batch(connection, tenant, batch_id,
                        "sync_issue_code = ?1, sync_issue_http_status = ?2, sync_issue_actions = ?3, "
                        "sync_acknowledged_count = ?4, sync_total_count = ?5, sync_issue_logical_document_id = ?6, "
                        "updated_at = ?7",
                        std::string(persistence::kSyncIssueCodeWords[static_cast<std::size_t>(issue.code)]), status,
                        actions_text(issue.allowed_actions), static_cast<std::int64_t>(issue.acknowledged_count),
                        static_cast<std::int64_t>(issue.total_count), file, persistence::now_millis_text());
}

StoreResult<void> clear_batch_sync_issue(db::Connection& connection, const TenantScope& tenant,
                                         const Uuid& batch_id) {
    return update_batch(connection, tenant, batch_id,
                        "sync_issue_code = NULL, sync_issue_http_status = NULL, sync_issue_actions = NULL, "
                        "sync_issue_logical_document_id = NULL, updated_at = ?1",
                        persistence::now_millis_text());
}

StoreResult<void> classify_sync_issue(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id,
                                      const SyncIssueInputs& inputs) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot, repositories::load_batch_snapshot(connection, tenant, batch_id));
    LUMENOOK_ASSIGN_OR_RETURN(const auto acknowledged, count_batch_acknowledgements(connection, tenant, batch_id));

    BatchSyncIssue issue;
    issue.code = sync_issue_code_for(inputs);
    issue.http_status = inputs.http_status;
    issue.acknowledged_count = static_cast<std::uint32_t>(acknowledged);
    issue.total_count = static_cast<std::uint32_t>(snapshot.logical_documents.size());
    issue.allowed_actions = sync_issue_allowed_actions(issue.code);
    issue.logical_document_id = inputs.logical_document_id;
    if (auto recorded = record_batch_sync_issue(connection, tenant, batch_id, issue); !recorded) return recorded;

    LUMENOOK_ASSIGN_OR_RETURN(const auto current, repositories::load_batch_snapshot(connection, tenant, batch_id));
    if (current.lifecycle_state == BatchLifecycleState::HandedOff) return {};
    // A batch that moved meanwhile (or cannot move there) keeps its state; the issue is still recorded.
    (void)workflow::transition_batch_lifecycle(connection, tenant, batch_id, current.revision,
                                               BatchLifecycleState::NeedsAttention);
    return update_batch(connection, tenant, batch_id, "secure_handoff_failure_reason = ?1, updated_at = ?2",
                        std::string("sync_needs_attention"), persistence::now_millis_text());
}

tl::expected<void, std::string> record_existing_client_sync_issue(const db::DocumentDropConnection& database,
                                                                  const TenantScope& tenant, const Uuid& batch_id,
                                                                  const SyncIssueInputs& inputs) {
    auto guard = database->lock();
    if (!guard) return tl::unexpected(guard.error().display());
    if (auto classified = classify_sync_issue(**guard, tenant, batch_id, inputs); !classified)
        return tl::unexpected(classified.error().display());
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::sync

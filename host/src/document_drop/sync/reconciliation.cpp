#include "document_drop/sync/reconciliation.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/text.hpp>

#include "document_drop/json_record.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

using namespace persistence;

namespace {

constexpr std::string_view kInvalidPayload = "invalid reconcile payload";

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<Uuid> uuid_member(const Json& object, std::string_view key) {
    const auto text = text_member(object, key);
    return text ? Uuid::parse(*text) : std::nullopt;
}

// A stored document of a reply; none when it breaks the rules (`nonzero`: the all-zero id is refused).
std::optional<StoredDocumentAcknowledgement> read_stored_document(const Json& value, bool nonzero) {
    if (!value.is_object()) return std::nullopt;
    const auto id = uuid_member(value, "sessionDocumentId");
    if (!id || (nonzero && id->to_string() == "00000000-0000-0000-0000-000000000000")) return std::nullopt;
    StoredDocumentAcknowledgement stored{*id, std::nullopt, text_member(value, "s3Key")};
    if (const Json* forms = find_member(value, "s3formsId");
        forms != nullptr && forms->is_number_integer() &&
        (forms->is_number_unsigned() ? forms->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                     : true))
        stored.s3forms_id = forms->get<std::int64_t>();
    return stored;
}

StoreResult<void> update_batch(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                               std::string_view assignments, const std::function<void(db::Statement&)>& bind) {
    auto statement = connection.prepare(fmt::format("UPDATE local_batches SET {} WHERE {} AND local_batch_id = ?4",
                                                    assignments, tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, batch.to_string());
        bind(*statement);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    if (changed == 0) return tl::unexpected(LifecycleError::batch_not_found());
    return {};
}

bool is_unique_violation(const db::SqliteError& error) {
    return error.is_constraint(db::kSqliteConstraintUnique) || error.is_constraint(db::kSqliteConstraintPrimaryKey);
}

LifecycleError ack_error(db::SqliteError error) {
    if (is_unique_violation(error)) return {LifecycleError::DuplicateLogicalDocument{}};
    return sql_error(std::move(error));
}

}  // namespace

std::optional<ProcessingStatus> parse_processing_status(std::string_view word) {
    return enum_from_word<ProcessingStatus>(kProcessingStatusWords, word);
}

std::string_view processing_status_as_str(ProcessingStatus status) {
    return kProcessingStatusWords[static_cast<std::size_t>(status)];
}

std::string reconcile_error_code(const ReconcileError& error) {
    using K = ReconcileError::Kind;
    switch (error.kind) {
        case K::Status: return fmt::format("http_{}", error.status);
        case K::MissingContent: return "reconcile_missing_content";
        case K::Missing: return fmt::format("reconcile_missing_{}", error.field);
        case K::Invalid: return fmt::format("reconcile_invalid_{}", error.field);
        case K::InvalidProcessingStatus: return "reconcile_invalid_processing_status";
        case K::MalformedAcknowledgement: return "reconcile_malformed_acknowledgement";
        case K::DuplicateLogicalDocument: return "reconcile_duplicate_logical_document";
    }
    return "reconcile_missing_content";
}

tl::expected<ExistingClientStatus, ReconcileError> parse_existing_client_status(const BackendReply& reply) {
    using K = ReconcileError::Kind;
    const auto fail = [](K kind, std::string field = {}) {
        return tl::unexpected(ReconcileError{kind, 0, std::move(field)});
    };
    if (reply.status != 200) return tl::unexpected(ReconcileError{K::Status, reply.status, {}});
    const Json* content = find_member(reply.body, "content");
    if (content == nullptr) return fail(K::MissingContent);
    if (!content->is_object()) return fail(K::Missing, "localBatchId");
    ExistingClientStatus status;
    const auto batch_text = text_member(*content, "localBatchId");
    if (!batch_text) return fail(K::Missing, "localBatchId");
    const auto batch = Uuid::parse(*batch_text);
    if (!batch) return fail(K::Invalid, "localBatchId");
    status.local_batch_id = *batch;
    const auto client = text_member(*content, "clientId");
    if (!client || client->empty()) return fail(K::Missing, "clientId");
    status.client_id = *client;
    const Json* year = find_member(*content, "taxYear");
    if (year == nullptr || !year->is_number_integer() || year->get<std::int64_t>() < 2000 ||
        year->get<std::int64_t>() > 65535)
        return fail(K::Missing, "taxYear");
    status.tax_year = static_cast<std::uint16_t>(year->get<std::int64_t>());
    const auto processing = text_member(*content, "processingStatus");
    if (!processing) return fail(K::Missing, "processingStatus");
    const auto parsed = parse_processing_status(*processing);
    if (!parsed) return fail(K::InvalidProcessingStatus);
    status.processing_status = *parsed;
    const Json* uploads = find_member(*content, "logicalUploads");
    if (uploads == nullptr || !uploads->is_array()) return fail(K::Missing, "logicalUploads");
    std::set<Uuid> seen;
    for (const auto& entry : *uploads) {
        const auto id = uuid_member(entry, "logicalDocumentId");
        const auto at = text_member(entry, "acknowledgedAt");
        const Json* stored = find_member(entry, "storedDocuments");
        if (!id || !at || at->empty() || stored == nullptr || !stored->is_array() || stored->empty())
            return fail(K::MalformedAcknowledgement);
        DocumentAcknowledgement ack{*id, *at, {}};
        for (const auto& document : *stored) {
            auto read = read_stored_document(document, /*nonzero=*/true);
            if (!read) return fail(K::MalformedAcknowledgement);
            ack.stored_documents.push_back(std::move(*read));
        }
        if (!seen.insert(*id).second) return fail(K::DuplicateLogicalDocument);
        status.logical_uploads.push_back(std::move(ack));
    }
    return status;
}

tl::expected<SessionReading, std::string> read_session_reply(const Json& body) {
    const Json* content = find_member(body, "content");
    if (content == nullptr) return tl::unexpected(std::string(kInvalidPayload));
    SessionReading reading;
    if (!content->is_object()) return reading;
    reading.status = text_member(*content, "status").value_or("unknown");
    reading.final_client_id = text_member(*content, "finalClientId");
    reading.finalized_at = text_member(*content, "finalizedAt");
    if (const auto name = text_member(*content, "clientDisplayName")) {
        const auto trimmed = lumenook::common::text::trim_white_space(*name);
        if (!trimmed.empty()) reading.client_display_name = std::string(trimmed);
    }
    const Json* uploads = find_member(*content, "logicalUploads");
    if (uploads == nullptr || !uploads->is_array()) return reading;
    for (const auto& entry : *uploads) {
        const auto id = uuid_member(entry, "logicalDocumentId");
        const Json* stored = find_member(entry, "storedDocuments");
        if (!id || stored == nullptr || !stored->is_array()) return tl::unexpected(std::string(kInvalidPayload));
        DocumentAcknowledgement ack{*id, text_member(entry, "acknowledgedAt").value_or(""), {}};
        for (const auto& document : *stored) {
            auto read = read_stored_document(document, /*nonzero=*/false);
            if (!read) return tl::unexpected(std::string(kInvalidPayload));
            ack.stored_documents.push_back(std::move(*read));
        }
        if (!ack.stored_documents.empty()) reading.acknowledgements.push_back(std::move(ack));
    }
    return reading;
}

StoreResult<void> store_new_client_session(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                           const Uuid& session_id, const std::string& status) {
    return update_batch(connection, tenant, batch,
                        "new_client_session_id = ?5, server_session_id = ?5, server_session_status = ?6, "
                        "last_reconciled_at = ?7, updated_at = ?7",
                        [&](db::Statement& s) { s.bind(5, session_id.to_string()).bind(6, status).bind(7, now_millis_text()); });
}

StoreResult<void> set_server_processing_status(db::Connection& connection, const TenantScope& tenant,
                                               const Uuid& batch, const std::string& status) {
    return update_batch(connection, tenant, batch,
                        "server_processing_status = ?5, last_reconciled_at = ?6, updated_at = ?6",
                        [&](db::Statement& s) { s.bind(5, status).bind(6, now_millis_text()); });
}

StoreResult<void> store_finalize_evidence(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                          const Uuid& session_id, const std::string& client_id,
                                          const std::string& finalized_at, const std::string& status) {
    return update_batch(connection, tenant, batch,
                        "new_client_session_id = ?5, server_session_id = ?5, new_client_client_id = ?6, "
                        "new_client_finalized_at = ?7, server_session_status = ?8, server_processing_status = ?8, "
                        "secure_handoff_complete = 1, secure_handoff_reconciled_at = ?9, "
                        "secure_handoff_failure_reason = NULL, last_reconciled_at = ?9, updated_at = ?9",
                        [&](db::Statement& s) {
                            s.bind(5, session_id.to_string()).bind(6, client_id).bind(7, finalized_at).bind(8, status);
                            s.bind(9, now_millis_text());
                        });
}

StoreResult<void> complete_new_client_handoff(db::Connection& connection, const TenantScope& tenant, const Uuid& batch) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot, repositories::load_batch_snapshot(connection, tenant, batch));
    if (snapshot.lifecycle_state != BatchLifecycleState::Syncing) return {};
    LUMENOOK_ASSIGN_OR_RETURN(const auto revision,
                              workflow::transition_batch_lifecycle(connection, tenant, batch, snapshot.revision,
                                                                   BatchLifecycleState::HandedOff));
    (void)revision;
    return {};
}

StoreResult<std::optional<Uuid>> load_new_client_session_id(db::Connection& connection, const TenantScope& tenant,
                                                            const Uuid& batch) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format("SELECT new_client_session_id FROM local_batches WHERE {} AND local_batch_id = ?4",
                                       tenant_predicate("", 1))),
        sql_error);
    bind_tenant(statement, tenant, 1);
    statement.bind(4, batch.to_string());
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
    if (!found) return tl::unexpected(LifecycleError{LifecycleError::BatchNotFound{}});
    LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.optional_text(0), sql_error);
    if (!text) return std::optional<Uuid>();
    return Uuid::parse(*text);
}

StoreResult<void> store_client_display_name(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                            const std::string& name) {
    return update_batch(connection, tenant, batch, "destination_client_display_name = ?5, updated_at = ?6",
                        [&](db::Statement& s) { s.bind(5, name).bind(6, now_millis_text()); });
}

StoreResult<void> store_acknowledgements(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                         const DocumentAcknowledgement& ack) {
    if (ack.stored_documents.empty())
        return tl::unexpected(LifecycleError::invalid_enum("acknowledgement requires at least one stored document"));
    const std::string file = ack.logical_document_id.to_string();
    auto member_of_batch = connection.prepare(fmt::format(
        "SELECT COUNT(*) FROM local_files WHERE logical_document_id = ?4 AND local_batch_id = ?5 AND {}",
        tenant_predicate("", 1)));
    if (member_of_batch) {
        bind_tenant(*member_of_batch, tenant, 1);
        member_of_batch->bind(4, file).bind(5, batch.to_string());
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto found, query_single_integer(member_of_batch));
    if (found == 0) return tl::unexpected(LifecycleError{LifecycleError::TenantMismatch{}});

    const std::string now = now_millis_text();
    const auto& first = ack.stored_documents.front();
    LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "store_acknowledgements"), sql_error);
    // The conflict update is limited to this batch and tenant: another batch's row is never rewritten.
    auto upsert = connection.prepare(fmt::format(
        "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, business_id, "
        "device_id, session_document_id, s3forms_id, s3_key, acknowledged_at, created_at) VALUES (?4, ?5, ?1, ?2, "
        "?3, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (logical_document_id) DO UPDATE SET session_document_id = "
        "excluded.session_document_id, s3forms_id = excluded.s3forms_id, s3_key = excluded.s3_key, acknowledged_at = "
        "excluded.acknowledged_at WHERE document_acknowledgements.local_batch_id = ?5 AND {}",
        tenant_predicate("document_acknowledgements.", 1)));
    if (!upsert) return tl::unexpected(ack_error(upsert.error()));
    bind_tenant(*upsert, tenant, 1);
    upsert->bind(4, file).bind(5, batch.to_string()).bind(6, first.session_document_id.to_string());
    upsert->bind(7, first.s3forms_id).bind(8, first.s3_key).bind(9, ack.acknowledged_at).bind(10, now);
    auto written = upsert->run();
    if (!written) return tl::unexpected(ack_error(written.error()));
    if (*written == 0) return tl::unexpected(LifecycleError{LifecycleError::TenantMismatch{}});

    auto clear = connection.prepare("DELETE FROM document_acknowledgement_stored_documents WHERE logical_document_id = ?1");
    if (!clear) return tl::unexpected(ack_error(clear.error()));
    if (auto done = clear->bind(1, file).run(); !done) return tl::unexpected(ack_error(done.error()));
    for (const auto& stored : ack.stored_documents) {
        auto insert = connection.prepare(
            "INSERT INTO document_acknowledgement_stored_documents (logical_document_id, session_document_id, "
            "s3forms_id, s3_key, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!insert) return tl::unexpected(ack_error(insert.error()));
        insert->bind_all(file, stored.session_document_id.to_string(), stored.s3forms_id, stored.s3_key, now);
        if (auto done = insert->run(); !done) return tl::unexpected(ack_error(done.error()));
    }
    if (auto released = savepoint.release(); !released) return tl::unexpected(sql_error(released.error()));
    return {};
}

StoreResult<std::vector<Uuid>> load_expected_logical_documents(db::Connection& connection, const TenantScope& tenant,
                                                               const Uuid& batch) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format("SELECT logical_document_id FROM local_files WHERE local_batch_id = ?4 AND "
                                       "is_selected_for_send = 1 AND {} ORDER BY logical_document_id",
                                       tenant_predicate("", 1))),
        sql_error);
    bind_tenant(statement, tenant, 1);
    statement.bind(4, batch.to_string());
    std::vector<Uuid> ids;
    while (true) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text(0), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(const auto id, parse_stored_id(text));
        ids.push_back(id);
    }
    return ids;
}

AcknowledgementComparison compare_acknowledgements(const std::vector<Uuid>& expected,
                                                   const std::vector<DocumentAcknowledgement>& acknowledgements) {
    const std::set<Uuid> wanted(expected.begin(), expected.end());
    std::set<Uuid> acknowledged;
    for (const auto& ack : acknowledgements) {
        if (!wanted.count(ack.logical_document_id)) return AcknowledgementComparison::Unexpected;
        acknowledged.insert(ack.logical_document_id);
    }
    return acknowledged.size() == wanted.size() ? AcknowledgementComparison::Complete : AcknowledgementComparison::Pending;
}

StoreResult<void> complete_existing_client_handoff(db::Connection& connection, const TenantScope& tenant,
                                                   const Uuid& batch, const ExistingClientDestination& destination,
                                                   const ExistingClientStatus& status,
                                                   const std::vector<Uuid>& expected) {
    const auto& acks = status.logical_uploads;
    std::set<Uuid> seen;
    const bool sound =
        !destination.client_id.empty() && destination.tax_year >= 2000 && acks.size() == expected.size() &&
        std::all_of(acks.begin(), acks.end(), [&](const DocumentAcknowledgement& ack) {
            return !ack.stored_documents.empty() &&
                   std::none_of(ack.stored_documents.begin(), ack.stored_documents.end(),
                                [](const auto& s) { return s.session_document_id.to_string() == "00000000-0000-0000-0000-000000000000"; }) &&
                   std::find(expected.begin(), expected.end(), ack.logical_document_id) != expected.end() &&
                   seen.insert(ack.logical_document_id).second;
        });
    if (!sound) return tl::unexpected(LifecycleError{LifecycleError::InsufficientHandoffEvidence{}});

    LUMENOOK_ASSIGN_OR_RETURN(auto transaction, db::Transaction::begin(connection), sql_error);
    for (const auto& ack : acks)
        if (auto stored = store_acknowledgements(connection, tenant, batch, ack); !stored)
            return tl::unexpected(stored.error());
    LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot, repositories::load_batch_snapshot(connection, tenant, batch));
    const std::string now = now_millis_text();
    if (auto done = update_batch(connection, tenant, batch,
                                 "existing_client_id = ?5, existing_client_tax_year = ?6, server_processing_status = "
                                 "?7, secure_handoff_complete = 1, secure_handoff_reconciled_at = ?8, "
                                 "secure_handoff_failure_reason = NULL, last_reconciled_at = ?8, updated_at = ?8",
                                 [&](db::Statement& s) {
                                     s.bind(5, destination.client_id).bind(6, std::int64_t{destination.tax_year});
                                     s.bind(7, processing_status_as_str(status.processing_status)).bind(8, now);
                                 });
        !done)
        return tl::unexpected(done.error());
    if (snapshot.lifecycle_state == BatchLifecycleState::Syncing) {
        const auto revision = static_cast<std::int64_t>(snapshot.revision);
        auto move = connection.prepare(fmt::format(
            "UPDATE local_batches SET lifecycle_state = 'handed_off', revision = ?5 + 1, updated_at = ?6 WHERE {} AND "
            "local_batch_id = ?4 AND revision = ?5 AND lifecycle_state = 'syncing'",
            tenant_predicate("", 1)));
        if (move) {
            bind_tenant(*move, tenant, 1);
            move->bind(4, batch.to_string()).bind(5, revision).bind(6, now);
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto moved, run_changes(move));
        if (moved == 0) return tl::unexpected(LifecycleError{LifecycleError::RevisionConflict{snapshot.revision, snapshot.revision}});
    }
    if (auto committed = transaction.commit(); !committed) return tl::unexpected(sql_error(committed.error()));
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::sync

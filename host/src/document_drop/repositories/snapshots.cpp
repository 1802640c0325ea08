#include "document_drop/repositories/snapshots.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "logging/logging.hpp"
#include "document_drop/persistence/rows.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using namespace persistence;

namespace {

const logging::Logger log{"lumenook_desktop_lib::document_drop::repositories::snapshots"};

bool is_short_batch_id(const std::string& text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::uint16_t tax_year_of(const std::optional<std::int64_t>& stored) {
    if (!stored || *stored < 0 || *stored > std::numeric_limits<std::uint16_t>::max()) return 0;
    return static_cast<std::uint16_t>(*stored);
}

std::uint32_t count_of(const std::optional<std::int64_t>& stored) {
    if (!stored || *stored <= 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*stored, std::numeric_limits<std::uint32_t>::max()));
}

std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

BatchSyncIssue build_sync_issue(const BatchRow& row) {
    BatchSyncIssue issue;
    issue.code = enum_from_word<SyncIssueCode>(kSyncIssueCodeWords, *row.sync_issue_code).value_or(SyncIssueCode::Unknown);
    if (row.sync_issue_http_status && *row.sync_issue_http_status >= 0 && *row.sync_issue_http_status <= 65535)
        issue.http_status = static_cast<std::uint16_t>(*row.sync_issue_http_status);
    issue.acknowledged_count = count_of(row.sync_acknowledged_count);
    issue.total_count = count_of(row.sync_total_count);
    if (row.sync_issue_actions) {
        std::string_view rest = *row.sync_issue_actions;
        while (true) {
            const auto comma = rest.find(',');
            const std::string item = trim(rest.substr(0, comma));
            if (auto action = enum_from_word<SyncIssueAction>(kSyncIssueActionWords, item))
                issue.allowed_actions.push_back(*action);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (row.sync_issue_logical_document_id) {
        if (auto id = Uuid::parse(*row.sync_issue_logical_document_id)) issue.logical_document_id = *id;
    }
    return issue;
}

// A batch id bound as text without building a string for it.
struct IdText {
    explicit IdText(const Uuid& id) : chars(id.text()) {}
    std::string_view view() const { return {chars.data(), chars.size()}; }
    std::array<char, 36> chars;
};

// The stored-document columns of both tables that hold them, in the order read_stored_document reads.
constexpr const char* kStoredDocumentColumns = "session_document_id, s3forms_id, s3_key";
StoreResult<StoredDocumentAcknowledgement> read_stored_document(const db::Statement& s) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto session, s.text(0), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const auto s3forms, s.optional_integer(1), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(auto key, s.optional_text(2), sql_error);
    return StoredDocumentAcknowledgement{Uuid::parse(session).value_or(Uuid{}), s3forms, std::move(key)};
}

StoreResult<std::vector<StoredDocumentAcknowledgement>> load_stored_documents(db::Connection& connection,
                                                                              const std::string& logical_document_id) {
    std::vector<StoredDocumentAcknowledgement> documents;
    static const std::string kChildren = fmt::format(
        "SELECT {} FROM document_acknowledgement_stored_documents WHERE logical_document_id = ?1 ORDER BY id ASC",
        kStoredDocumentColumns);
    LUMENOOK_ASSIGN_OR_RETURN(auto children, connection.prepare(kChildren), sql_error);
    children.bind(1, logical_document_id);
    while (true) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, children.step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(auto document, read_stored_document(children));
        documents.push_back(std::move(document));
    }
    if (!documents.empty()) return documents;

    // Acknowledgements stored before the child table existed carry their one document themselves.
    static const std::string kOwn =
        fmt::format("SELECT {} FROM document_acknowledgements WHERE logical_document_id = ?1", kStoredDocumentColumns);
    LUMENOOK_ASSIGN_OR_RETURN(auto own, connection.prepare(kOwn), sql_error);
    own.bind(1, logical_document_id);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, own.step(), sql_error);
    if (found) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto session, own.optional_text(0), sql_error);
        if (session) {
            LUMENOOK_ASSIGN_OR_RETURN(auto document, read_stored_document(own));
            documents.push_back(std::move(document));
        }
    }
    return documents;
}

StoreResult<std::vector<DocumentAcknowledgement>> load_acknowledgements(db::Connection& connection,
                                                                        const TenantScope& scope,
                                                                        const Uuid& batch_id) {
    // Collect the rows first so the statement is finished before the per-row queries run.
    std::vector<std::pair<std::string, std::string>> rows;
    {
        static const std::string kAcknowledgements =
            "SELECT logical_document_id, acknowledged_at FROM document_acknowledgements WHERE " +
            tenant_predicate("", 1) + " AND local_batch_id = ?4";
        LUMENOOK_ASSIGN_OR_RETURN(auto acks, connection.prepare(kAcknowledgements), sql_error);
        bind_tenant(acks, scope, 1);
        acks.bind(4, IdText(batch_id).view());
        while (true) {
            LUMENOOK_ASSIGN_OR_RETURN(const bool more, acks.step(), sql_error);
            if (!more) break;
            LUMENOOK_ASSIGN_OR_RETURN(auto id, acks.text(0), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(auto at, acks.text(1), sql_error);
            rows.emplace_back(std::move(id), std::move(at));
        }
    }
    std::vector<DocumentAcknowledgement> acknowledgements;
    for (auto& [id, at] : rows) {
        LUMENOOK_ASSIGN_OR_RETURN(auto stored, load_stored_documents(connection, id));
        acknowledgements.push_back({Uuid::parse(id).value_or(Uuid{}), std::move(at), std::move(stored)});
    }
    return acknowledgements;
}

// A snapshot's file columns, in the order read_batch_document reads them.
constexpr const char* kBatchDocumentColumns = "logical_document_id, file_state, checksum_sha256, size_bytes, mime_type";
StoreResult<BatchLogicalDocument> read_batch_document(const db::Statement& files) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto id_text, files.text_view(0), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const auto state_text, files.text_view(1), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(auto checksum, files.optional_text(2), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const auto size, files.optional_integer(3), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(auto mime, files.optional_text(4), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const auto id, parse_stored_id(id_text));
    LUMENOOK_ASSIGN_OR_RETURN(const auto state, parse_file_state(state_text));
    BatchLogicalDocument document{id, state, std::nullopt};
    if (checksum && size)
        document.logical_document = LogicalDocumentRef{
            id, std::move(*checksum), static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 0)), std::move(mime)};
    return document;
}

// Every tenant's files share the tenant columns, so without statistics the planner would walk the
// tenant index; the batch index is the selective one. (Same for the per-batch file counts.)
StoreResult<std::vector<BatchLogicalDocument>> load_documents(db::Connection& connection, const TenantScope& scope,
                                                              const Uuid& batch_id) {
    static const std::string kFiles =
        fmt::format("SELECT {} FROM local_files INDEXED BY idx_files_batch WHERE {} AND local_batch_id = ?4",
                    kBatchDocumentColumns, tenant_predicate("", 1));
    LUMENOOK_ASSIGN_OR_RETURN(auto files, connection.prepare(kFiles), sql_error);
    bind_tenant(files, scope, 1);
    files.bind(4, IdText(batch_id).view());
    std::vector<BatchLogicalDocument> documents;
    while (true) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, files.step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(auto document, read_batch_document(files));
        documents.push_back(std::move(document));
    }
    return documents;
}

std::optional<SecureHandoffResult> build_secure_handoff(const BatchRow& row, const Uuid& correlation_id,
                                                        DestinationMode mode,
                                                        std::vector<DocumentAcknowledgement> acknowledgements) {
    if (!row.new_client_client_id && acknowledgements.empty() && !row.secure_handoff_complete &&
        !row.existing_client_id)
        return std::nullopt;
    SecureHandoffResult handoff;
    handoff.secure_handoff_complete = row.secure_handoff_complete;
    handoff.destination_mode = mode;
    handoff.correlation_id = correlation_id;
    handoff.document_acknowledgements = std::move(acknowledgements);
    handoff.failure_reason = row.secure_handoff_failure_reason;
    if (row.existing_client_id)
        handoff.existing_client_destination =
            ExistingClientDestinationEvidence{*row.existing_client_id, tax_year_of(row.existing_client_tax_year)};
    if (row.new_client_session_id && row.new_client_client_id && row.new_client_finalized_at &&
        !row.new_client_client_id->empty() && !row.new_client_finalized_at->empty()) {
        if (auto session = Uuid::parse(*row.new_client_session_id))
            handoff.new_client_destination =
                NewClientDestinationEvidence{*session, *row.new_client_client_id, *row.new_client_finalized_at};
    }
    handoff.reconciled_at = row.secure_handoff_reconciled_at;
    return handoff;
}

}  // namespace

StoreResult<std::optional<RetentionPolicy>> read_retention_preference(db::Connection& connection,
                                                                      const TenantScope& scope) {
    static const std::string kPreference =
        "SELECT retention_preference FROM account_device_preferences WHERE " + tenant_predicate("", 1);
    auto statement = connection.prepare(kPreference);
    if (!statement) return tl::unexpected(sql_error(statement.error()));
    bind_tenant(*statement, scope, 1);
    auto row = statement->step();
    if (!row) return tl::unexpected(sql_error(row.error()));
    if (!*row) return std::optional<RetentionPolicy>{};
    auto text = statement->optional_text_view(0);
    if (!text) return tl::unexpected(sql_error(text.error()));
    if (!*text) return std::optional<RetentionPolicy>{};
    return parse_retention_policy(**text).map([](RetentionPolicy p) { return std::optional(p); });
}

StoreResult<BatchSnapshot> load_batch_snapshot(db::Connection& connection, const TenantScope& scope,
                                               const Uuid& batch_id) {
    BatchRow row;
    {
        static const std::string kBatch = fmt::format("SELECT {} FROM local_batches WHERE {} AND local_batch_id = ?4",
                                                      kBatchColumns, tenant_predicate("", 1));
        LUMENOOK_ASSIGN_OR_RETURN(auto statement, connection.prepare(kBatch), sql_error);
        bind_tenant(statement, scope, 1);
        statement.bind(4, IdText(batch_id).view());
        LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
        if (!found) return tl::unexpected(LifecycleError::batch_not_found());
        LUMENOOK_ASSIGN_OR_RETURN(row, map_batch_row(statement), sql_error);
    }

    BatchSnapshot snapshot;
    if (row.effective_retention_policy) {
        auto policy = parse_retention_policy(*row.effective_retention_policy);
        if (!policy) return tl::unexpected(policy.error());
        snapshot.effective_retention_policy = *policy;
    } else {
        auto preference = read_retention_preference(connection, scope);
        if (!preference) return tl::unexpected(preference.error());
        snapshot.effective_retention_policy = preference->value_or(RetentionPolicy::KeepLocal);
    }

    LUMENOOK_ASSIGN_OR_RETURN(auto documents, load_documents(connection, scope, batch_id));
    LUMENOOK_ASSIGN_OR_RETURN(auto acknowledgements, load_acknowledgements(connection, scope, batch_id));

    LUMENOOK_ASSIGN_OR_RETURN(const auto mode, parse_destination_mode(row.destination_mode));
    switch (mode) {
        case DestinationMode::Unassigned: snapshot.destination.value = DestinationContext::Unassigned{}; break;
        case DestinationMode::NewClient: snapshot.destination.value = DestinationContext::NewClient{}; break;
        case DestinationMode::ExistingClient:
            snapshot.destination.value = DestinationContext::ExistingClient{
                row.destination_client_id.value_or(""), tax_year_of(row.destination_tax_year),
                row.destination_client_display_name, std::nullopt};
            break;
    }

    LUMENOOK_ASSIGN_OR_RETURN(const auto group, parse_stored_id(row.candidate_group_id));
    LUMENOOK_ASSIGN_OR_RETURN(const auto correlation, parse_stored_id(row.correlation_id));
    LUMENOOK_ASSIGN_OR_RETURN(const auto lifecycle, parse_batch_lifecycle_state(row.lifecycle_state));
    LUMENOOK_ASSIGN_OR_RETURN(const auto folder, parse_folder_state(row.folder_state));

    snapshot.secure_handoff = build_secure_handoff(row, correlation, mode, std::move(acknowledgements));
    snapshot.contract_version = kBatchSnapshotContractVersion;
    snapshot.local_batch_id = batch_id;
    snapshot.candidate_group_id = group;
    snapshot.correlation_id = correlation;
    if (row.short_batch_id && is_short_batch_id(*row.short_batch_id)) snapshot.short_batch_id = row.short_batch_id;
    snapshot.tenant = scope;
    snapshot.lifecycle_state = lifecycle;
    snapshot.folder_state = folder;
    snapshot.source_channel = row.source_channel;
    snapshot.logical_documents = std::move(documents);
    snapshot.server_session_status = row.server_session_status;
    snapshot.server_processing_status = row.server_processing_status;
    snapshot.last_reconciled_at = row.last_reconciled_at;
    if (row.sync_issue_code) snapshot.sync_issue = build_sync_issue(row);
    snapshot.revision = static_cast<std::uint64_t>(std::max<std::int64_t>(row.revision, 0));
    return snapshot;
}

StoreResult<std::vector<BatchSnapshot>> list_batch_snapshots(db::Connection& connection, const TenantScope& scope,
                                                             bool include_saved_for_later) {
    // One read transaction for the whole listing: every batch as of one moment, and the store's lock
    // taken once rather than for each of its queries.
    LUMENOOK_ASSIGN_OR_RETURN(auto reading, db::Savepoint::begin(connection, "list_batch_snapshots"), sql_error);
    std::vector<std::string> ids;
    {
        auto statement = connection.prepare(fmt::format(
            "SELECT local_batch_id FROM local_batches WHERE tenant_visibility = 'active' AND lifecycle_state NOT IN "
            "('handed_off', 'cancelled'{}) AND {} ORDER BY updated_at DESC",
            include_saved_for_later ? "" : ", 'saved_for_later'", tenant_predicate("", 1)));
        if (!statement) return tl::unexpected(sql_error(statement.error()));
        bind_tenant(*statement, scope, 1);
        while (true) {
            auto row = statement->step();
            if (!row) return tl::unexpected(sql_error(row.error()));
            if (!*row) break;
            auto id = statement->text_view(0);
            if (!id) return tl::unexpected(sql_error(id.error()));
            ids.emplace_back(*id);
        }
    }
    std::vector<BatchSnapshot> snapshots;
    snapshots.reserve(ids.size());
    for (const auto& id_text : ids) {
        auto loaded = parse_stored_id(id_text).and_then(
            [&](const Uuid& id) { return load_batch_snapshot(connection, scope, id); });
        if (loaded) {
            snapshots.push_back(std::move(*loaded));
            continue;
        }
        // A failing library call is the store's trouble, not one row's: report it.
        const auto* sqlite = std::get_if<LifecycleError::Sqlite>(&loaded.error().value);
        if (sqlite && sqlite->error.kind == db::SqliteError::Kind::Library) return tl::unexpected(loaded.error());
        log.warn({{"local_batch_id", id_text}, {"error", loaded.error().display()}},
                 "list_batch_snapshots: skipped a batch whose rows cannot be read");
    }
    if (auto released = reading.release(); !released) return tl::unexpected(sql_error(released.error()));
    return snapshots;
}

std::optional<DocumentDropActiveTenantContext> load_active_tenant_context(db::Connection& connection,
                                                                          const std::optional<ResolvedTenant>& tenant,
                                                                          bool parked,
                                                                          std::uint32_t pending_review_count) {
    if (!tenant) return std::nullopt;
    std::int64_t queued = 0;
    auto statement = connection.prepare(
        "SELECT COUNT(DISTINCT b.local_batch_id) FROM local_batches AS b WHERE b.lifecycle_state IN ('queued', "
        "'syncing') AND b.tenant_visibility = 'active' AND " + tenant_predicate("b.", 1));
    if (statement) {
        statement->bind_all(tenant->account_id, tenant->business_id, tenant->device_id.to_string());
        if (statement->step_row()) queued = statement->integer(0).value_or(0);
    }
    return DocumentDropActiveTenantContext{tenant->account_id,  tenant->business_id, tenant->business_name,
                                           tenant->user_email,  false,               parked,
                                           pending_review_count, static_cast<std::uint32_t>(std::max<std::int64_t>(queued, 0))};
}

}  // namespace lumenook_desktop_lib::document_drop::repositories

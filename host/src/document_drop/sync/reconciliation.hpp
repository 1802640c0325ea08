#pragma once
// What the back end confirmed about a hand-off, read and recorded: the session of a new-client batch
// (status, final client, display name, finalization), the per-file acknowledgements with where each
// document was stored, and the strict reading of an existing-client status reply with the transaction
// that records a complete existing-client hand-off.
//
//     auto reading = read_session_reply(reply.body);                  // no lock
//     store_new_client_session(c, tenant, batch, session, reading->status);
//     for (const auto& ack : reading->acknowledgements) store_acknowledgements(c, tenant, batch, ack);
//
// Threading: the routines taking a `db::Connection&` run with the database mutex held by the caller;
// the readers are pure.
#include <array>
#include <cstdint>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "document_drop/db.hpp"
#include "document_drop/json_record.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "document_drop/sync/transfer.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

using persistence::DocumentAcknowledgement;
using persistence::StoreResult;
using persistence::TenantScope;
using runtime::ExistingClientDestination;

enum class ProcessingStatus { Idle, Processing, Completed, Failed };
inline constexpr std::array<std::string_view, 4> kProcessingStatusWords{"idle", "processing", "completed", "failed"};
std::optional<ProcessingStatus> parse_processing_status(std::string_view word);
std::string_view processing_status_as_str(ProcessingStatus status);

// The checked content of an existing-client status reply.
struct ExistingClientStatus {
    Uuid local_batch_id;
    std::string client_id;
    std::uint16_t tax_year = 0;
    ProcessingStatus processing_status = ProcessingStatus::Idle;
    std::vector<DocumentAcknowledgement> logical_uploads;
};

// Why an existing-client status reply is refused.
struct ReconcileError {
    enum class Kind { Status, MissingContent, Missing, Invalid, InvalidProcessingStatus, MalformedAcknowledgement,
                      DuplicateLogicalDocument };
    Kind kind = Kind::MissingContent;
    std::uint16_t status = 0;  // Status
    std::string field;         // Missing, Invalid
};
// "http_{}", "reconcile_missing_content", "reconcile_missing_{}", "reconcile_invalid_{}",
// "reconcile_invalid_processing_status", "reconcile_malformed_acknowledgement",
// "reconcile_duplicate_logical_document".
std::string reconcile_error_code(const ReconcileError& error);
tl::expected<ExistingClientStatus, ReconcileError> parse_existing_client_status(const BackendReply& reply);

// The readable parts of a session reply. A body that is not an object with "content", or a malformed
// upload entry, gives "invalid reconcile payload"; a content that is not an object reads as status
// "unknown" and nothing else. Entries without stored documents are skipped.
struct SessionReading {
    std::string status = "unknown";
    std::optional<std::string> final_client_id;
    std::optional<std::string> client_display_name;  // trimmed, never empty
    std::optional<std::string> finalized_at;
    std::vector<DocumentAcknowledgement> acknowledgements;
};
tl::expected<SessionReading, std::string> read_session_reply(const Json& body);

// The batch columns the back end's answers fill in; each sets last_reconciled_at and updated_at.
StoreResult<void> store_new_client_session(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                           const Uuid& session_id, const std::string& status);
StoreResult<void> set_server_processing_status(db::Connection& connection, const TenantScope& tenant,
                                               const Uuid& batch, const std::string& status);
StoreResult<void> store_finalize_evidence(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                          const Uuid& session_id, const std::string& client_id,
                                          const std::string& finalized_at, const std::string& status);
// syncing → handed_off at the revision read here; any other state is left alone.
StoreResult<void> complete_new_client_handoff(db::Connection& connection, const TenantScope& tenant, const Uuid& batch);
// The batch's new-client session; none when the column is NULL or does not hold a UUID.
StoreResult<std::optional<Uuid>> load_new_client_session_id(db::Connection& connection, const TenantScope& tenant,
                                                            const Uuid& batch);
StoreResult<void> store_client_display_name(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                            const std::string& name);

// The acknowledgement of one file of the batch and its stored documents (replacing earlier ones of
// that file). A file that is not the batch's own in this tenant is refused (TenantMismatch) and
// nothing is written: an answer never reaches another batch's or another tenant's rows. No stored
// document: refused with "acknowledgement requires at least one stored document".
StoreResult<void> store_acknowledgements(db::Connection& connection, const TenantScope& tenant, const Uuid& batch,
                                         const DocumentAcknowledgement& acknowledgement);

// The batch's files selected for sending.
StoreResult<std::vector<Uuid>> load_expected_logical_documents(db::Connection& connection, const TenantScope& tenant,
                                                               const Uuid& batch);

enum class AcknowledgementComparison { Complete, Pending, Unexpected };
AcknowledgementComparison compare_acknowledgements(const std::vector<Uuid>& expected,
                                                   const std::vector<DocumentAcknowledgement>& acknowledgements);

// The complete existing-client hand-off in one transaction: the evidence checked (else
// InsufficientHandoffEvidence, nothing written), every acknowledgement stored, the batch's evidence
// columns set and a syncing batch moved to handed_off at the revision read inside the transaction
// (else RevisionConflict). Any failure rolls everything back.
StoreResult<void> complete_existing_client_handoff(db::Connection& connection, const TenantScope& tenant,
                                                   const Uuid& batch, const ExistingClientDestination& destination,
                                                   const ExistingClientStatus& status,
                                                   const std::vector<Uuid>& expected);

}  // namespace lumenook_desktop_lib::document_drop::sync

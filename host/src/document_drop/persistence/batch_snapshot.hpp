#pragma once
// The batch snapshot the front end receives (contract version 5): its records, the two reply records of
// batch changes, the compact text writer, the JSON value writer and the readers.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "document_drop/json_record.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

inline constexpr std::int32_t kBatchSnapshotContractVersion = 5;

enum class SyncIssueCode {
    FileTypeUnrecognized, NetworkUnavailable, ServerUnavailable, AuthenticationRequired, PermissionDenied,
    OutboxIncomplete, AmbiguousResponse, PasswordRequired, PasswordIncorrect, FileTooLarge, UnsupportedFileType,
    EmptyFile, CorruptFile, ChecksumMismatch, UnknownValidationError, Unknown,
};
inline constexpr std::array<std::string_view, 16> kSyncIssueCodeWords{
    "file_type_unrecognized", "network_unavailable", "server_unavailable", "authentication_required",
    "permission_denied", "outbox_incomplete", "ambiguous_response", "password_required", "password_incorrect",
    "file_too_large", "unsupported_file_type", "empty_file", "corrupt_file", "checksum_mismatch",
    "unknown_validation_error", "unknown"};

enum class SyncIssueAction { Retry, StopAndRemove, ViewDetails };
inline constexpr std::array<std::string_view, 3> kSyncIssueActionWords{"retry", "stop_and_remove", "view_details"};

struct DestinationContext {
    struct Unassigned {
        bool operator==(const Unassigned&) const = default;
    };
    struct NewClient {
        bool operator==(const NewClient&) const = default;
    };
    struct ExistingClient {
        std::string client_id;
        std::uint16_t tax_year = 0;
        std::optional<std::string> client_display_name;
        std::optional<std::string> client_email;
        bool operator==(const ExistingClient&) const = default;
    };
    std::variant<Unassigned, NewClient, ExistingClient> value;
    DestinationMode mode() const { return static_cast<DestinationMode>(value.index()); }
    bool operator==(const DestinationContext&) const = default;
};

struct LogicalDocumentRef {
    Uuid logical_document_id;
    std::string checksum_sha256;
    std::uint64_t size_bytes = 0;
    std::optional<std::string> mime_type;
    bool operator==(const LogicalDocumentRef&) const = default;
};

struct BatchLogicalDocument {
    Uuid logical_document_id;
    FileState file_state = FileState::Detected;
    std::optional<LogicalDocumentRef> logical_document;
    bool operator==(const BatchLogicalDocument&) const = default;
};

struct StoredDocumentAcknowledgement {
    Uuid session_document_id;
    std::optional<std::int64_t> s3forms_id;
    std::optional<std::string> s3_key;
    bool operator==(const StoredDocumentAcknowledgement&) const = default;
};

struct DocumentAcknowledgement {
    Uuid logical_document_id;
    std::string acknowledged_at;
    std::vector<StoredDocumentAcknowledgement> stored_documents;
    bool operator==(const DocumentAcknowledgement&) const = default;
};

struct NewClientDestinationEvidence {
    Uuid session_id;
    std::string client_id;
    std::string finalized_at;
    bool operator==(const NewClientDestinationEvidence&) const = default;
};

struct ExistingClientDestinationEvidence {
    std::string client_id;
    std::uint16_t tax_year = 0;
    bool operator==(const ExistingClientDestinationEvidence&) const = default;
};

struct SecureHandoffResult {
    bool secure_handoff_complete = false;
    DestinationMode destination_mode = DestinationMode::Unassigned;
    Uuid correlation_id;
    std::vector<DocumentAcknowledgement> document_acknowledgements;
    std::optional<NewClientDestinationEvidence> new_client_destination;
    std::optional<ExistingClientDestinationEvidence> existing_client_destination;
    std::optional<std::string> reconciled_at;
    std::optional<std::string> failure_reason;
    bool operator==(const SecureHandoffResult&) const = default;
};

struct BatchSyncIssue {
    SyncIssueCode code = SyncIssueCode::Unknown;
    std::optional<std::uint16_t> http_status;
    std::uint32_t acknowledged_count = 0;
    std::uint32_t total_count = 0;
    std::vector<SyncIssueAction> allowed_actions;
    std::optional<Uuid> logical_document_id;
    bool operator==(const BatchSyncIssue&) const = default;
};

struct BatchSnapshot {
    std::int32_t contract_version = kBatchSnapshotContractVersion;
    Uuid local_batch_id;
    Uuid candidate_group_id;
    Uuid correlation_id;
    std::optional<std::string> short_batch_id;
    TenantScope tenant;
    BatchLifecycleState lifecycle_state = BatchLifecycleState::Collecting;
    std::optional<FolderState> folder_state;
    DestinationContext destination;
    RetentionPolicy effective_retention_policy = RetentionPolicy::KeepLocal;
    std::optional<std::string> source_channel;
    std::vector<BatchLogicalDocument> logical_documents;
    std::optional<SecureHandoffResult> secure_handoff;
    std::optional<std::string> server_session_status;
    std::optional<std::string> server_processing_status;
    std::optional<std::string> last_reconciled_at;
    std::optional<BatchSyncIssue> sync_issue;
    std::uint64_t revision = 0;
    bool operator==(const BatchSnapshot&) const = default;
};

struct BatchMutationResponse {
    BatchSnapshot snapshot;
    bool operator==(const BatchMutationResponse&) const = default;
};

struct MoveFilesBetweenBatchesResponse {
    Uuid source_batch_id;
    std::uint64_t source_revision = 0;
    Uuid target_batch_id;
    std::uint64_t target_revision = 0;
    BatchSnapshot source_snapshot;
    BatchSnapshot target_snapshot;
    bool operator==(const MoveFilesBetweenBatchesResponse&) const = default;
};

// Writers: the same members, values and omissions in text and value form.
void write_batch_snapshot(JsonSink& sink, const BatchSnapshot& snapshot);
void serialize_batch_snapshot(const BatchSnapshot& snapshot, std::string& out);
// A listing: the snapshots as one JSON array, appended to `out`.
void serialize_batch_snapshots(const std::vector<BatchSnapshot>& snapshots, std::string& out);
void serialize_batch_mutation_response(const BatchMutationResponse& response, std::string& out);
void serialize_move_files_response(const MoveFilesBetweenBatchesResponse& response, std::string& out);
Json batch_snapshot_to_value(const BatchSnapshot& snapshot);
Json batch_mutation_response_to_value(const BatchMutationResponse& response);
Json move_files_response_to_value(const MoveFilesBetweenBatchesResponse& response);

// Readers.
tl::expected<BatchSnapshot, std::string> batch_snapshot_from_value(Json value);
tl::expected<BatchMutationResponse, std::string> batch_mutation_response_from_value(Json value);
tl::expected<MoveFilesBetweenBatchesResponse, std::string> move_files_response_from_value(Json value);
tl::expected<DestinationContext, std::string> deserialize_destination_context(const Json& value);
// The back end's uploadAcknowledgement {logicalDocumentId, acknowledgedAt, storedDocuments}.
tl::expected<DocumentAcknowledgement, std::string> document_acknowledgement_from_value(const Json& value);

}  // namespace lumenook_desktop_lib::document_drop::persistence

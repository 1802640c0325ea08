#pragma once
// The closed state vocabularies of Document Drop with their stored words, and the two store errors.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "document_drop/db.hpp"
#include "document_drop/ids.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

enum class BatchLifecycleState {
    Collecting, SavedForLater, AwaitingDestination, ReadyToSend, Queued, Syncing, Cancelling, NeedsAttention,
    HandedOff, Cancelled,
};
enum class FileState {
    Detected, Stabilizing, Staged, DuplicateWarning, NeedsAttention, Queued, Uploading, Acknowledged, Failed,
    LocalCleanupPending, LocalContentRemoved, ReceiptWritten, StagingCleaned,
};
enum class FolderState {
    PendingClientIdentity, Organized, RenamePending, RenameNeedsRetry, UserRenamed, OriginalsPresent, ReceiptsOnly,
};
enum class DestinationMode { Unassigned, NewClient, ExistingClient };
enum class RetentionPolicy { KeepLocal, RemoveAfterHandoff };
enum class AttentionReason {
    FileTooLarge, UnsupportedType, EncryptedPdf, SourceLocked, SourceMissing, SourceMoved, SourceOverwritten,
};
enum class OperationKind { CreateSession, UploadDocument, FinalizeSession, UploadExistingDocument };
enum class OperationState { Planned, InFlight, Succeeded, Failed, Ambiguous, Cancelled };

inline constexpr std::array<std::string_view, 10> kBatchLifecycleWords{
    "collecting", "saved_for_later", "awaiting_destination", "ready_to_send", "queued", "syncing",
    "cancelling", "needs_attention", "handed_off", "cancelled"};
inline constexpr std::array<std::string_view, 13> kFileStateWords{
    "detected", "stabilizing", "staged", "duplicate_warning", "needs_attention", "queued", "uploading",
    "acknowledged", "failed", "local_cleanup_pending", "local_content_removed", "receipt_written",
    "staging_cleaned"};
inline constexpr std::array<std::string_view, 7> kFolderStateWords{
    "pending_client_identity", "organized", "rename_pending", "rename_needs_retry", "user_renamed",
    "originals_present", "receipts_only"};
inline constexpr std::array<std::string_view, 3> kDestinationModeWords{"unassigned", "new_client", "existing_client"};
inline constexpr std::array<std::string_view, 2> kRetentionPolicyWords{"keep_local", "remove_after_handoff"};
inline constexpr std::array<std::string_view, 7> kAttentionReasonWords{
    "file_too_large", "unsupported_type", "encrypted_pdf", "source_locked", "source_missing", "source_moved",
    "source_overwritten"};
inline constexpr std::array<std::string_view, 4> kOperationKindWords{
    "create_session", "upload_document", "finalize_session", "upload_existing_document"};
inline constexpr std::array<std::string_view, 6> kOperationStateWords{
    "planned", "in_flight", "succeeded", "failed", "ambiguous", "cancelled"};

std::string_view batch_lifecycle_state_as_str(BatchLifecycleState v);
std::string_view file_state_as_str(FileState v);
std::string_view folder_state_as_str(FolderState v);
std::string_view destination_mode_as_str(DestinationMode v);
std::string_view retention_policy_as_str(RetentionPolicy v);
std::string_view attention_reason_as_str(AttentionReason v);
std::string_view operation_kind_as_str(OperationKind v);
std::string_view operation_state_as_str(OperationState v);

// The value of a word of `words`, compared exactly; none for any other text.
template <class E, std::size_t N>
std::optional<E> enum_from_word(const std::array<std::string_view, N>& words, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

struct LifecycleError {
    struct Db { db::DatabaseError error; };
    struct Sqlite { db::SqliteError error; };
    struct BatchNotFound {};
    struct RevisionConflict { std::uint64_t expected; std::uint64_t found; };
    struct IllegalTransition {};
    struct TenantMismatch {};
    struct DuplicateLogicalDocument {};
    struct DuplicateIdempotencyKey {};
    struct InvalidEnum { std::string text; };
    struct InsufficientHandoffEvidence {};
    std::variant<Db, Sqlite, BatchNotFound, RevisionConflict, IllegalTransition, TenantMismatch,
                 DuplicateLogicalDocument, DuplicateIdempotencyKey, InvalidEnum, InsufficientHandoffEvidence>
        value;

    static LifecycleError sqlite(db::SqliteError e) { return {Sqlite{std::move(e)}}; }
    static LifecycleError from_db(db::DatabaseError e) { return {Db{std::move(e)}}; }
    static LifecycleError invalid_enum(std::string text) { return {InvalidEnum{std::move(text)}}; }
    static LifecycleError batch_not_found() { return {BatchNotFound{}}; }

    std::string display() const;
    template <class V>
    bool is() const { return std::holds_alternative<V>(value); }
};

template <class T>
using StoreResult = tl::expected<T, LifecycleError>;

tl::expected<BatchLifecycleState, LifecycleError> parse_batch_lifecycle_state(std::string_view text);
tl::expected<FileState, LifecycleError> parse_file_state(std::string_view text);
tl::expected<DestinationMode, LifecycleError> parse_destination_mode(std::string_view text);
tl::expected<RetentionPolicy, LifecycleError> parse_retention_policy(std::string_view text);
tl::expected<OperationKind, LifecycleError> parse_operation_kind(std::string_view text);
tl::expected<OperationState, LifecycleError> parse_operation_state(std::string_view text);
tl::expected<std::optional<FolderState>, LifecycleError> parse_folder_state(const std::optional<std::string>& text);
std::optional<AttentionReason> parse_attention_reason(std::string_view text);
tl::expected<Uuid, LifecycleError> parse_stored_id(std::string_view text);

// `Io` carrying the lifecycle error's display text.
db::DatabaseError lifecycle_error_into_message(LifecycleError error);
// A store refusal as a command error: Internal with the lifecycle error's display text.
AppError app_error_from_lifecycle_error(LifecycleError error);

}  // namespace lumenook_desktop_lib::document_drop::persistence

#include "document_drop/persistence/vocabulary.hpp"

#include <fmt/format.h>

namespace lumenook_desktop_lib::document_drop::persistence {

namespace {
template <class E, std::size_t N>
std::string_view word_of(const std::array<std::string_view, N>& words, E value) {
    return words[static_cast<std::size_t>(value)];
}
template <class E, std::size_t N>
tl::expected<E, LifecycleError> parse_word(const std::array<std::string_view, N>& words, std::string_view text) {
    if (auto value = enum_from_word<E>(words, text)) return *value;
    return tl::unexpected(LifecycleError::invalid_enum(std::string(text)));
}
}  // namespace

std::string_view batch_lifecycle_state_as_str(BatchLifecycleState v) { return word_of(kBatchLifecycleWords, v); }
std::string_view file_state_as_str(FileState v) { return word_of(kFileStateWords, v); }
std::string_view folder_state_as_str(FolderState v) { return word_of(kFolderStateWords, v); }
std::string_view destination_mode_as_str(DestinationMode v) { return word_of(kDestinationModeWords, v); }
std::string_view retention_policy_as_str(RetentionPolicy v) { return word_of(kRetentionPolicyWords, v); }
std::string_view attention_reason_as_str(AttentionReason v) { return word_of(kAttentionReasonWords, v); }
std::string_view operation_kind_as_str(OperationKind v) { return word_of(kOperationKindWords, v); }
std::string_view operation_state_as_str(OperationState v) { return word_of(kOperationStateWords, v); }

tl::expected<BatchLifecycleState, LifecycleError> parse_batch_lifecycle_state(std::string_view text) {
    return parse_word<BatchLifecycleState>(kBatchLifecycleWords, text);
}
tl::expected<FileState, LifecycleError> parse_file_state(std::string_view text) {
    return parse_word<FileState>(kFileStateWords, text);
}
tl::expected<DestinationMode, LifecycleError> parse_destination_mode(std::string_view text) {
    return parse_word<DestinationMode>(kDestinationModeWords, text);
}
tl::expected<RetentionPolicy, LifecycleError> parse_retention_policy(std::string_view text) {
    return parse_word<RetentionPolicy>(kRetentionPolicyWords, text);
}
tl::expected<OperationKind, LifecycleError> parse_operation_kind(std::string_view text) {
    return parse_word<OperationKind>(kOperationKindWords, text);
}
tl::expected<OperationState, LifecycleError> parse_operation_state(std::string_view text) {
    return parse_word<OperationState>(kOperationStateWords, text);
}
tl::expected<std::optional<FolderState>, LifecycleError> parse_folder_state(const std::optional<std::string>& text) {
    if (!text) return std::optional<FolderState>{};
    return parse_word<FolderState>(kFolderStateWords, *text).map([](FolderState s) { return std::optional(s); });
}
std::optional<AttentionReason> parse_attention_reason(std::string_view text) {
    return enum_from_word<AttentionReason>(kAttentionReasonWords, text);
}
tl::expected<Uuid, LifecycleError> parse_stored_id(std::string_view text) {
    auto id = parse_uuid(text);
    if (!id) return tl::unexpected(LifecycleError::invalid_enum(id.error()));
    return *id;
}

std::string LifecycleError::display() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Db>) return "database error: " + v.error.display();
            else if constexpr (std::is_same_v<T, Sqlite>) return "sqlite error: " + v.error.display();
            else if constexpr (std::is_same_v<T, BatchNotFound>) return "batch not found";
            else if constexpr (std::is_same_v<T, RevisionConflict>)
                return fmt::format("revision conflict: expected {}, found {}", v.expected, v.found);
            else if constexpr (std::is_same_v<T, IllegalTransition>) return "illegal lifecycle transition";
            else if constexpr (std::is_same_v<T, TenantMismatch>) return "tenant scope mismatch";
            else if constexpr (std::is_same_v<T, DuplicateLogicalDocument>) return "duplicate logical document";
            else if constexpr (std::is_same_v<T, DuplicateIdempotencyKey>) return "duplicate idempotency key";
            else if constexpr (std::is_same_v<T, InvalidEnum>) return "invalid enum value: " + v.text;
            else return "insufficient secure handoff evidence";
        },
        value);
}

db::DatabaseError lifecycle_error_into_message(LifecycleError error) { return db::DatabaseError::io(error.display()); }

AppError app_error_from_lifecycle_error(LifecycleError error) { return AppError::internal(error.display()); }

}  // namespace lumenook_desktop_lib::document_drop::persistence

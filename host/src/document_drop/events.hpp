#pragma once
// The two events that tell the front end about batch changes: "document-drop://batch-updated" (a
// batch's stored data changed, with the reason) and "document-drop://attention-required" (a batch needs
// the user). Both are broadcast to every window. Senders drop the emit's error and go on.
//
// Threading: any thread; nothing here holds a lock.
#include <array>
#include <cstdint>
#include <string_view>

#include "app.hpp"
#include "platform/desktop.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::document_drop {

inline constexpr std::string_view kBatchUpdatedEvent = "document-drop://batch-updated";
inline constexpr std::string_view kAttentionRequiredEvent = "document-drop://attention-required";

// Why a batch-updated event is sent, in numeric order.
enum class BatchUpdateReason : std::uint8_t {
    LifecycleChanged,
    FileStateChanged,
    DestinationChanged,
    HandoffUpdated,
    AttentionRequired,
    FileRemoved,
    LocalMaintenanceChanged,
};

inline constexpr std::array<std::string_view, 7> kBatchUpdateReasonWords{
    "lifecycle_changed", "file_state_changed", "destination_changed", "handoff_updated",
    "attention_required", "file_removed", "local_maintenance_changed"};

std::string_view batch_update_reason_as_str(BatchUpdateReason reason);

// {"localBatchId", "revision", "reason"} and {"localBatchId", "revision"}, in this order.
platform::Json batch_updated_payload(const Uuid& local_batch_id, std::uint64_t revision, BatchUpdateReason reason);
platform::Json attention_required_payload(const Uuid& local_batch_id, std::uint64_t revision);

platform::DesktopStatus emit_batch_updated(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision,
                                           BatchUpdateReason reason);
platform::DesktopStatus emit_attention_required(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision);

}  // namespace lumenook_desktop_lib::document_drop

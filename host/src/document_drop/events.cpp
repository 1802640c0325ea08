#include "document_drop/events.hpp"

namespace lumenook_desktop_lib::document_drop {

std::string_view batch_update_reason_as_str(BatchUpdateReason reason) {
    return kBatchUpdateReasonWords[static_cast<std::size_t>(reason)];
}

platform::Json batch_updated_payload(const Uuid& local_batch_id, std::uint64_t revision, BatchUpdateReason reason) {
    platform::Json payload = attention_required_payload(local_batch_id, revision);
    payload["reason"] = batch_update_reason_as_str(reason);
    return payload;
}

platform::Json attention_required_payload(const Uuid& local_batch_id, std::uint64_t revision) {
    platform::Json payload = platform::Json::object();
    payload["localBatchId"] = local_batch_id.to_string();
    payload["revision"] = revision;
    return payload;
}

platform::DesktopStatus emit_batch_updated(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision,
                                           BatchUpdateReason reason) {
    return app.desktop().emit_all(kBatchUpdatedEvent, batch_updated_payload(local_batch_id, revision, reason));
}

platform::DesktopStatus emit_attention_required(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision) {
    return app.desktop().emit_all(kAttentionRequiredEvent, attention_required_payload(local_batch_id, revision));
}

}  // namespace lumenook_desktop_lib::document_drop

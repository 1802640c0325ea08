#pragma once
// The companion target a receipt file given at launch asks for, kept until the companion page takes
// it: at most one, the latest launch's replacing an earlier one.
//
// Registered empty at start-up; the lock is held only while the target is written or taken.
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "uuid.hpp"

namespace lumenook_desktop_lib::state {

struct ReceiptLaunchState {
    std::mutex mu;
    std::optional<nlohmann::ordered_json> pending_target;  // a companion window target; guarded by mu
};

// The companion's receipt target: {"kind": "receipt", "localBatchId", "logicalDocumentId"}.
nlohmann::ordered_json receipt_window_target(const Uuid& local_batch_id, const Uuid& logical_document_id);

}  // namespace lumenook_desktop_lib::state

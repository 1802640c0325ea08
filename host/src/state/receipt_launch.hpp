#pragma once
// The companion target a receipt file given at launch asks for, kept until the companion page takes
// it: at most one, the latest launch's replacing an earlier one.
//
// Registered empty at start-up; the lock is held only while the target is written or taken.
#include <mutex>
#include <optional>

#include "state/document_drop_window.hpp"

namespace lumenook_desktop_lib::state {

struct ReceiptLaunchState {
    std::mutex mu;
    std::optional<DocumentDropWindowTarget> pending_target;  // guarded by mu
};

// Takes the pending target out (leaving none); none when nothing waits.
std::optional<DocumentDropWindowTarget> take_pending_receipt_target(ReceiptLaunchState& launch);

}  // namespace lumenook_desktop_lib::state

#include "state/receipt_launch.hpp"

#include <utility>

namespace lumenook_desktop_lib::state {

std::optional<DocumentDropWindowTarget> take_pending_receipt_target(ReceiptLaunchState& launch) {
    std::lock_guard lock(launch.mu);
    return std::exchange(launch.pending_target, std::nullopt);
}

}  // namespace lumenook_desktop_lib::state

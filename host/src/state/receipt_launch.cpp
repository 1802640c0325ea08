#include "state/receipt_launch.hpp"

namespace lumenook_desktop_lib::state {

nlohmann::ordered_json receipt_window_target(const Uuid& local_batch_id, const Uuid& logical_document_id) {
    nlohmann::ordered_json target = nlohmann::ordered_json::object();
    target["kind"] = "receipt";
    target["localBatchId"] = local_batch_id.to_string();
    target["logicalDocumentId"] = logical_document_id.to_string();
    return target;
}

}  // namespace lumenook_desktop_lib::state

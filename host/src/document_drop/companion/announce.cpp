#include "document_drop/companion/announce.hpp"

#include "document_drop/events.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

AppResult<void> announce_batch_changes(AppHandle& app, runtime::Notices notices) {
    for (const auto& notice : notices) {
        // Revisions start at 0 and only grow.
        const auto revision = static_cast<std::uint64_t>(notice.revision);
        if (notice.kind == runtime::BatchChangeNotice::Kind::Updated)
            (void)emit_batch_updated(app, notice.local_batch_id, revision, notice.reason);
        else
            (void)emit_attention_required(app, notice.local_batch_id, revision);
    }
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::companion

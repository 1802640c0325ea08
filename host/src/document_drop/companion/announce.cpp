#include "document_drop/companion/announce.hpp"

#include <set>

#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/runtime/wake.hpp"
#include "document_drop/events.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

AppResult<void> announce_batch_changes(AppHandle& app, runtime::Notices notices) {
    if (notices.empty()) return {};
    auto& state = app.state<AppState>();
    std::set<Uuid> handled;
    for (const auto& notice : notices) {
        // Revisions start at 0 and only grow.
        const auto revision = static_cast<std::uint64_t>(notice.revision);
        bool candidate = true;
        if (notice.kind == runtime::BatchChangeNotice::Kind::Updated) {
            (void)emit_batch_updated(app, notice.local_batch_id, revision, notice.reason);
            candidate = notice.reason == BatchUpdateReason::FileStateChanged ||
                        notice.reason == BatchUpdateReason::AttentionRequired;
        } else {
            (void)emit_attention_required(app, notice.local_batch_id, revision);
        }
        if (!candidate) continue;
        const bool first_for_batch = handled.insert(notice.local_batch_id).second;
        const bool already_shown = state.document_drop_window_state->read([&](const state::DocumentDropWindowState& s) {
            return s.companion_visible && s.current_navigation &&
                   s.current_navigation->target.kind == DocumentDropWindowTarget::Kind::Batch &&
                   s.current_navigation->target.local_batch_id == notice.local_batch_id;
        });
        if (already_shown || !first_for_batch) continue;
        const auto target = DocumentDropWindowTarget::batch(notice.local_batch_id);
        const auto automatic = DocumentDropWindowPresentation::Automatic;
        auto preserve = decide_preserve_current_target(app, state, target, automatic);
        if (!preserve) return tl::unexpected(preserve.error());
        if (auto shown = show_document_drop_window(app, state, target, automatic, *preserve); !shown) return shown;
    }
    return refresh_tray_after_batch_change(app);
}

void spawn_batch_updated_notification(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision,
                                      BatchUpdateReason reason) {
    app.runtime().spawn([&app, local_batch_id, revision, reason] {
        (void)emit_batch_updated(app, local_batch_id, revision, reason);
        (void)refresh_tray_after_batch_change(app);
    });
    auto runtime = app.try_state<runtime::DocumentDropRuntimeState>();
    if (!runtime) return;
    runtime::wake_document_drop_worker(*runtime->maintenance_worker_slot);
}

}  // namespace lumenook_desktop_lib::document_drop::companion

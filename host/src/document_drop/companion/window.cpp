#include "document_drop/companion/window.hpp"

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::companion {
namespace {

const logging::Logger log{"lumenook_desktop_lib::document_drop::companion::window"};

}  // namespace

AppResult<void> show_document_drop_window(AppHandle& app, AppState& state,
                                          const state::DocumentDropWindowNavigation& navigation) {
    const bool deferred = state.document_drop_window_state->write([&](state::DocumentDropWindowState& s) {
        if (!s.overlay_active || navigation.presentation != state::DocumentDropWindowPresentation::Automatic)
            return false;
        s.deferred_show = navigation;
        return true;
    });
    if (deferred) {
        log.debug("show_document_drop_window: deferred auto-show while overlay active");
        return {};
    }
    // The companion window is built elsewhere; a show brings up the one that exists.
    const auto window = app.desktop().window(kCompanionLabel);
    if (!window) return tl::unexpected(AppError::internal("the Document Drop window is not available"));
    (void)window->emit("document-drop://window-target", state::navigation_json(navigation));
    if (auto shown = window->show(); !shown) return tl::unexpected(AppError::internal(shown.error().message));
    if (navigation.presentation == state::DocumentDropWindowPresentation::Explicit) (void)window->set_focus();
    state.document_drop_window_state->write([](state::DocumentDropWindowState& s) {
        s.companion_visible = true;
        s.deferred_show.reset();
    });
    return {};
}

void hide_companion_window(AppHandle& app, AppState& state) {
    if (const auto window = app.desktop().window(kCompanionLabel)) {
        (void)window->hide();
        (void)window->set_always_on_top(false);
    }
    state.document_drop_window_state->write([](state::DocumentDropWindowState& s) { s.companion_visible = false; });
    log.debug("hide_document_drop_window: companion hidden");
}

AppResult<void> resume_deferred_companion_show(AppHandle& app, AppState& state) {
    auto waiting = state.document_drop_window_state->write([](state::DocumentDropWindowState& s) {
        s.overlay_active = false;
        return std::exchange(s.deferred_show, std::nullopt);
    });
    if (!waiting) return {};
    return show_document_drop_window(app, state, *waiting);
}

}  // namespace lumenook_desktop_lib::document_drop::companion

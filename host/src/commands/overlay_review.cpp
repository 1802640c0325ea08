// Review mode (a larger resizable panel about one client at its monitor's top-right) and its collapse
// to a header strip.
#include <algorithm>

#include "commands/overlay.hpp"
#include "commands/overlay_geometry.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::overlay {
namespace {

// The monitor the window is on, else the primary one.
std::optional<platform::Monitor> overlay_monitor(AppHandle& app, const platform::Window& window) {
    if (auto current = window.current_monitor(); current && *current) return **current;
    if (auto primary = app.desktop().primary_monitor(); primary && *primary) return **primary;
    return std::nullopt;
}

}  // namespace

AppResult<void> open_overlay_review(AppHandle& app, const state::OverlayReviewTarget& target) {
    auto& state = app.state<AppState>();
    auto built = ensure_run_overlay_window(app);
    if (!built) return tl::unexpected(built.error());
    auto& window = **built;
    // A panel already folded in review stays folded, so that the flag and the window agree.
    bool was_review = false;
    bool collapsed = false;
    state.overlay_state->write([&](state::RunOverlayState& s) {
        was_review = s.review_active;
        s.review_active = true;
        s.review_target = target;
        if (!was_review) s.collapsed = false;
        collapsed = s.collapsed;
    });
    (void)window.set_title(kReviewTitle);
    if (!collapsed) {
        if (auto done = window.set_resizable(true); !done) return tl::unexpected(framework_error(done.error()));
        if (auto done = window.set_min_size(platform::Size{kReviewMinSize}); !done)
            return tl::unexpected(framework_error(done.error()));
    }
    if (!was_review) {
        const auto size = state.overlay_state->read(
            [](const state::RunOverlayState& s) { return s.saved_review_size.value_or(kReviewDefaultSize); });
        if (auto done = window.set_size(platform::Size{size}); !done)
            return tl::unexpected(framework_error(done.error()));
        if (const auto monitor = overlay_monitor(app, window)) {
            const double s = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
            const double mx = monitor->rect.position.x / s;
            const double my = monitor->rect.position.y / s;
            const double mw = monitor->rect.size.width / s;
            const platform::LogicalPosition place{mx + std::max(0.0, mw - size.width - kCornerGap), my + kCornerGap};
            if (auto done = window.set_position(place); !done) return tl::unexpected(framework_error(done.error()));
        }
        state.overlay_state->write([&](state::RunOverlayState& s) {
            s.width = size.width;
            s.height = size.height;
        });
    }
    if (auto done = window.show(); !done) return tl::unexpected(framework_error(done.error()));
    if (auto done = window.set_always_on_top(true); !done) return tl::unexpected(framework_error(done.error()));
    (void)window.emit(kReviewTargetEvent, state::overlay_review_target_json(target));
    log.debug({{"tax_year", target.tax_year}, {"was_review", was_review}}, "open_overlay_review: review phase active");
    return {};
}

AppResult<void> open_overlay_review_for_last_run(AppHandle& app) {
    auto& state = app.state<AppState>();
    auto target = state.last_run_review_target->get();
    if (!target) {
        if (const auto main = app.desktop().window("main")) (void)main->emit(kReviewModeOpenEvent, nullptr);
        log.debug("open_overlay_review_for_last_run: no recorded target, relayed to main window");
        return {};
    }
    if (!target->client_name) {
        target->client_name = state.bulk_progress->read([&](const std::optional<state::BulkRunProgressPayload>& slot) {
            std::optional<std::string> name;
            if (!slot) return name;
            const auto item = std::find_if(slot->items.begin(), slot->items.end(),
                                           [&](const state::BulkRunProgressItem& i) { return i.client_id == target->client_id; });
            if (item != slot->items.end()) name = item->client_name;
            return name;
        });
    }
    if (auto entered = open_overlay_review(app, *target); !entered) return entered;
    log.debug("open_overlay_review_for_last_run: review phase entered by host");
    return {};
}

void exit_overlay_review(AppHandle& app) {
    auto& state = app.state<AppState>();
    const bool in_review = state.overlay_state->write([](state::RunOverlayState& s) {
        if (!s.review_active && !s.review_target) return false;
        s.review_active = false;
        s.review_target.reset();
        s.collapsed = false;
        s.manually_positioned = false;
        s.width = kProgressWidth;
        s.height = kProgressHeight;
        return true;
    });
    if (!in_review) return;
    if (const auto window = app.desktop().window(kOverlayLabel)) {
        (void)window->set_title(kRunTitle);
        (void)window->set_min_size(std::nullopt);
        (void)window->set_resizable(false);
        (void)window->set_size(platform::LogicalSize{kProgressWidth, kProgressHeight});
        (void)move_overlay(*window, default_overlay_position(app));
        (void)window->emit(kReviewTargetEvent, nullptr);
    }
    log.debug("exit_overlay_review: review phase cleared, HUD geometry restored");
}

AppResult<void> close_overlay_review(AppHandle& app) {
    exit_overlay_review(app);
    if (auto hidden = hide_run_overlay_window(app, app.state<AppState>()); !hidden) return hidden;
    if (const auto main = app.desktop().window("main")) {
        (void)main->unminimize();
        (void)main->show();
        (void)main->set_focus();
    }
    log.debug("close_overlay_review: review ended, overlay hidden, main focused");
    return {};
}

std::optional<state::OverlayReviewTarget> get_overlay_review_target(AppHandle& app) {
    return app.state<AppState>().overlay_state->read([](const state::RunOverlayState& s) { return s.review_target; });
}

AppResult<void> apply_overlay_collapse(platform::Window& window, AppState& state, bool collapsed) {
    if (collapsed) {
        const auto inner = window.inner_size();
        const auto scale = inner ? window.scale_factor() : platform::DesktopResult<double>(0.0);
        if (inner && scale && *scale > 0) {
            const platform::LogicalSize logical{inner->width / *scale, inner->height / *scale};
            if (logical.height > kCollapseSaveAboveHeight)
                state.overlay_state->write([&](state::RunOverlayState& s) { s.saved_review_size = logical; });
        }
        if (auto done = window.set_resizable(false); !done) return tl::unexpected(framework_error(done.error()));
        if (auto done = window.set_min_size(std::nullopt); !done) return tl::unexpected(framework_error(done.error()));
        if (auto done = window.set_size(platform::Size{kCollapsedSize}); !done)
            return tl::unexpected(framework_error(done.error()));
    } else {
        const auto size = state.overlay_state->read(
            [](const state::RunOverlayState& s) { return s.saved_review_size.value_or(kReviewDefaultSize); });
        if (auto done = window.set_resizable(true); !done) return tl::unexpected(framework_error(done.error()));
        if (auto done = window.set_min_size(platform::Size{kReviewMinSize}); !done)
            return tl::unexpected(framework_error(done.error()));
        if (auto done = window.set_size(platform::Size{size}); !done)
            return tl::unexpected(framework_error(done.error()));
    }
    state.overlay_state->write([&](state::RunOverlayState& s) { s.collapsed = collapsed; });
    (void)window.emit(kCollapsedEvent, Json{{"collapsed", collapsed}});
    log.debug({{"collapsed", collapsed}}, "overlay review collapse state applied");
    return {};
}

}  // namespace lumenook_desktop_lib::commands::overlay

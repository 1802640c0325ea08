// The progress view's place and size: against Drake's window, fitted to its content, and left alone
// once the preparer has dragged it.
#include <algorithm>

#include "commands/overlay.hpp"
#include "commands/overlay_geometry.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::overlay {
namespace {

// Where the progress view goes, first rule that applies: inside Drake's bottom-right corner, centred
// on the main window, at the primary monitor's corner, or (16, 16).
ScreenPoint progress_view_position(AppHandle& app, const std::optional<state::DrakeWindowStatePayload>& drake,
                                   platform::LogicalSize size, double scale) {
    const double w = size.width * scale;
    const double h = size.height * scale;
    if (drake && !drake->minimized && drake->rect.width >= 1 && drake->rect.height >= 1) {
        const auto& r = drake->rect;
        return {double(r.x) + r.width - w - kCornerGap * scale, double(r.y) + r.height - h - kCornerGap * scale};
    }
    if (const auto main = app.desktop().window("main")) {
        const auto position = main->outer_position();
        const auto outer = position ? main->outer_size() : platform::DesktopResult<platform::PhysicalSize>();
        if (position && outer)
            return {(outer->width - w) * 0.5 + position->x, (outer->height - h) * 0.5 + position->y};
    }
    return primary_corner_position(app, size, scale);
}

}  // namespace

AppResult<void> sync_run_overlay_position(AppHandle& app, const std::optional<state::DrakeWindowStatePayload>& drake) {
    auto& state = app.state<AppState>();
    if (state.overlay_state->read([](const state::RunOverlayState& s) { return s.manually_positioned || s.review_active; }))
        return {};
    const auto window = app.desktop().window(kOverlayLabel);
    if (!window) return {};
    const auto size = state.overlay_state->read(stored_progress_size);
    const auto place = progress_view_position(app, drake, size, placement_scale(app, window.get()));
    if (auto moved = move_overlay(*window, place); !moved) return tl::unexpected(framework_error(moved.error()));
    return {};
}

AppResult<void> resize_run_overlay(AppHandle& app, double width, double height) {
    auto& state = app.state<AppState>();
    if (state.overlay_state->read([](const state::RunOverlayState& s) { return s.review_active; })) return {};
    const auto window = app.desktop().window(kOverlayLabel);
    if (!window) return {};
    const double w = std::clamp(width, kResizeMinWidth, kResizeMaxWidth);
    const double h = std::clamp(height, kResizeMinHeight, kResizeMaxHeight);
    const auto previous = state.overlay_state->read(stored_progress_size);
    const auto position = window->outer_position();
    if (auto sized = window->set_size(platform::LogicalSize{w, h}); !sized)
        return tl::unexpected(framework_error(sized.error()));
    if (position) {
        // The bottom-right corner stays where it was: the size change, scaled, moves the top-left.
        const double scale = placement_scale(app, window.get());
        const ScreenPoint moved{(previous.width - w) * scale + position->x, (previous.height - h) * scale + position->y};
        if (auto placed = move_overlay(*window, moved); !placed) return tl::unexpected(framework_error(placed.error()));
    }
    state.overlay_state->write([&](state::RunOverlayState& s) {
        s.width = w;
        s.height = h;
    });
    return {};
}

void mark_run_overlay_manually_positioned(AppHandle& app) {
    app.state<AppState>().overlay_state->write([](state::RunOverlayState& s) { s.manually_positioned = true; });
    log.debug("mark_run_overlay_manually_positioned: auto-sync disabled for this run");
}

}  // namespace lumenook_desktop_lib::commands::overlay

#pragma once
// What the overlay's files share: its logger and its geometry (private to commands::overlay).
#include <memory>

#include "commands/overlay.hpp"
#include "commands/pixels.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::overlay {

inline const logging::Logger log{kLogTarget};

// The scale factor placement multiplies logical lengths by: the overlay's, else the primary
// monitor's, else 1.
inline double placement_scale(AppHandle& app, const platform::Window* overlay) {
    if (overlay) {
        if (auto scale = overlay->scale_factor(); scale && *scale > 0) return *scale;
    }
    if (auto primary = app.desktop().primary_monitor(); primary && *primary && (*primary)->scale_factor > 0)
        return (*primary)->scale_factor;
    return 1.0;
}

// The progress view's size as last applied (logical pixels), unset values replaced by 404 x 320.
inline platform::LogicalSize stored_progress_size(const state::RunOverlayState& s) {
    return {s.width > 0 ? s.width : kProgressWidth, s.height > 0 ? s.height : kProgressHeight};
}

// Moves the window to a computed physical position, rounded and held to the 32-bit range.
inline platform::DesktopStatus move_overlay(platform::Window& window, ScreenPoint point) {
    return window.set_position(
        platform::PhysicalPosition{round_pixels<std::int32_t>(point.x), round_pixels<std::int32_t>(point.y)});
}

// A box of `size` (logical) at the bottom-right of the primary monitor's work area, `kCornerGap` in;
// (16, 16) when no primary monitor is known.
inline ScreenPoint primary_corner_position(AppHandle& app, platform::LogicalSize size, double scale) {
    auto primary = app.desktop().primary_monitor();
    if (!primary || !*primary) return ScreenPoint{kNoMonitorPosition, kNoMonitorPosition};
    const auto& area = (*primary)->work_area;
    return ScreenPoint{area.position.x + double(area.size.width) - (size.width + kCornerGap) * scale,
                       area.position.y + double(area.size.height) - (size.height + kCornerGap) * scale};
}

inline AppError framework_error(const platform::DesktopError& error) { return AppError::internal(error.message); }

}  // namespace lumenook_desktop_lib::commands::overlay

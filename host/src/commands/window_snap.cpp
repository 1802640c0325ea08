#include "commands/window_snap.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "commands/pixels.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::window_snap {
namespace {

const logging::Logger log{kLogTarget};

struct TargetName {
    SnapTarget target;
    std::string_view text;
    std::string_view log_name;
};
constexpr std::array<TargetName, 6> kTargets = {{
    {SnapTarget::LeftHalf, "leftHalf", "LeftHalf"},
    {SnapTarget::RightHalf, "rightHalf", "RightHalf"},
    {SnapTarget::LeftThird, "leftThird", "LeftThird"},
    {SnapTarget::RightThird, "rightThird", "RightThird"},
    {SnapTarget::Full, "full", "Full"},
    {SnapTarget::Minimize, "minimize", "Minimize"},
}};

tl::expected<SnapTarget, std::string> target_named(const std::string& text) {
    for (const auto& t : kTargets) {
        if (t.text == text) return t.target;
    }
    return tl::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `leftHalf`, `rightHalf`, `leftThird`, `rightThird`, `full`, `minimize`",
        text));
}

std::int32_t saturating_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

AppError framework_error(const platform::DesktopError& error) { return AppError::internal(error.message); }

}  // namespace

tl::expected<SnapTarget, std::string> read_snap_target(const Json& value) {
    if (value.is_string()) return target_named(value.get<std::string>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return target_named(value.begin().key());
    return tl::unexpected(invalid_type(value, "enum SnapTarget"));
}

std::string_view snap_target_log_name(SnapTarget target) {
    for (const auto& t : kTargets) {
        if (t.target == target) return t.log_name;
    }
    return "";
}

AppResult<void> snap_main_window(AppHandle& app, SnapTarget target) {
    auto& desktop = app.desktop();
    const auto main = desktop.window("main");
    if (!main) return tl::unexpected(AppError::internal("main window not found"));

    if (target == SnapTarget::Minimize) {
        if (auto done = main->minimize(); !done) return tl::unexpected(framework_error(done.error()));
        log.debug("snap_main_window: minimized");
        return {};
    }
    if (target == SnapTarget::Full) {
        (void)main->unminimize();
        if (auto done = main->maximize(); !done) return tl::unexpected(framework_error(done.error()));
        (void)main->set_focus();
        log.debug("snap_main_window: maximized");
        return {};
    }

    (void)main->unminimize();
    (void)main->unmaximize();
    std::optional<platform::Monitor> monitor;
    if (auto current = main->current_monitor(); current && *current) monitor = **current;
    if (!monitor) {
        if (auto primary = desktop.primary_monitor(); primary && *primary) monitor = **primary;
    }
    if (!monitor) return tl::unexpected(AppError::internal("no monitor available"));

    const auto& area = monitor->work_area;
    const double scale = main->scale_factor().value_or(1.0);
    const double fraction = target == SnapTarget::LeftHalf || target == SnapTarget::RightHalf ? 0.5 : 1.0 / 3.0;
    const auto minimum = round_pixels<std::uint32_t>(kMinimumSnapWidth * scale);
    auto width = round_pixels<std::uint32_t>(fraction * area.size.width);
    width = std::min(std::max(width, minimum), area.size.width);
    const bool left = target == SnapTarget::LeftHalf || target == SnapTarget::LeftThird;
    const std::int32_t x =
        left ? area.position.x
             : saturating_i32(std::int64_t{saturating_i32(std::int64_t{area.position.x} + area.size.width)} - width);

    if (auto sized = main->set_size(platform::PhysicalSize{width, area.size.height}); !sized)
        return tl::unexpected(framework_error(sized.error()));
    if (auto placed = main->set_position(platform::PhysicalPosition{x, area.position.y}); !placed)
        return tl::unexpected(framework_error(placed.error()));
    (void)main->set_focus();
    log.debug("snap_main_window: target={} bounds=({},{},{},{})", snap_target_log_name(target), x, area.position.y, width,
              area.size.height);
    return {};
}

void register_window_snap_commands(CommandTable& table) {
    table.add(
        "snap_main_window", Execution::Async,
        [](CommandContext& ctx, SnapTarget target) -> CommandResult {
            return from_app_result(snap_main_window(ctx.app, target));
        },
        required<SnapTarget>("target"));
}

}  // namespace lumenook_desktop_lib::commands::window_snap

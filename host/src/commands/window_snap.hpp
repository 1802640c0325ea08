#pragma once
// Snapping the main window beside Drake Tax: into the left or right half or third of its monitor's
// work area, maximised, or minimised. Everything here is physical pixels of the work area; a half or a
// third is never narrower than 640 logical pixels, nor wider than the work area. Touches no shared host
// state; it only sends window requests.
#include <string_view>

#include <tl/expected.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::commands::window_snap {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::window_snap";
inline constexpr double kMinimumSnapWidth = 640;  // logical pixels

enum class SnapTarget { LeftHalf, RightHalf, LeftThird, RightThird, Full, Minimize };

// The JSON text exactly ("leftHalf" ... "minimize"), or the object with that text as its only key and
// null as its value; anything else is refused with the reader's reason.
tl::expected<SnapTarget, std::string> read_snap_target(const Json& value);
// "LeftHalf" ... "Minimize", as the debug log names them.
std::string_view snap_target_log_name(SnapTarget target);

// Registers `snap_main_window`.
void register_window_snap_commands(CommandTable& table);

AppResult<void> snap_main_window(AppHandle& app, SnapTarget target);

}  // namespace lumenook_desktop_lib::commands::window_snap

namespace lumenook_desktop_lib::commands {
template <>
struct ArgDecoder<window_snap::SnapTarget> {
    static tl::expected<window_snap::SnapTarget, std::string> decode(const Json& value) {
        return window_snap::read_snap_target(value);
    }
};
}  // namespace lumenook_desktop_lib::commands

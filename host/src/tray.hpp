#pragma once
// The tray icon "main" and its menu: the way back into the application and the only way to quit it.
#include <string>

#include <tl/expected.hpp>

#include "app.hpp"

namespace lumenook_desktop_lib::tray {

inline constexpr std::string_view kTrayId = "main";

// Builds the icon with its menu and handlers; fails (ending start-up) without a default window icon or
// when the framework cannot build it.
tl::expected<void, std::string> build_tray(AppHandle& app);
// Shows and focuses the main window and makes sure the sidecar runs (the tray's "show" entry and a
// left click on the icon).
void bring_main_window_back(AppHandle& app);

}  // namespace lumenook_desktop_lib::tray

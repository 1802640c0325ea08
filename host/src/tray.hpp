#pragma once
// The tray icon "main" and its menu: the way back into the application, the only way to quit it, and
// a few Document Drop entries (show the companion, open the drop folder, pause and resume, settings,
// enable), whose labels and enabled states follow the Document Drop tray snapshot.
#include <string>

#include <tl/expected.hpp>

#include "app.hpp"
#include "app_identity.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::tray {

// Builds the icon with its menu (from the default snapshot) and handlers; fails (ending start-up)
// without a default window icon or when the framework cannot build it.
tl::expected<void, std::string> build_tray(AppHandle& app);
// Shows and focuses the main window and makes sure the sidecar runs (the tray's "show" entry and a
// left click on the icon).
void bring_main_window_back(AppHandle& app);
// What "Show Document Drop" opens: the sign-in prompt when the companion was last pointed at it, or
// when nobody is signed in and files wait for a sign-in (with the larger of the snapshot's and the
// live count); else the inbox. Only reads.
state::DocumentDropWindowTarget resolve_tray_show_target(const AppState& state);

}  // namespace lumenook_desktop_lib::tray

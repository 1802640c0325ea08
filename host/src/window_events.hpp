#pragma once
// The host is a tray application: closing a window hides it, and a second start of the program brings
// the running instance's main window forward.
#include <string>
#include <vector>

#include "app.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib {

// The window-event handler: turns close requests of "main", "document-drop" and "run-overlay" into
// hiding; every other event is left to the framework.
void handle_window_event(AppHandle& app, platform::Window& window, platform::WindowEvent& event);

// The second-launch callback, in the running instance.
void handle_second_launch(AppHandle& app, const std::vector<std::string>& args, const std::string& working_folder);

}  // namespace lumenook_desktop_lib

#pragma once
// The application context the desktop framework is built from: the application's identity and its
// main window. It is built on a thread of its own with a large stack (the embedded front end is
// assembled there), after logging is up, so that a failure to build it reaches the log as well as
// standard error before the start ends.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib {

struct AppContext {
    std::string identifier;
    std::vector<platform::WindowConfig> windows;
};

// The stack the context is built on.
inline constexpr std::size_t kContextStackBytes = 8'388'608;

// The host's own context: its identifier and the window "main" on "index.html".
AppContext default_app_context();

// Runs `build` on a new thread with `stack_bytes` of stack and waits for it. None when the thread
// cannot be made ("unable to create thread with 8MiB stack", the size in whole MiB) or the build fails
// inside it ("error while building the application context: {why}"); the failure is logged at ERROR
// and written on standard error.
std::optional<AppContext> build_app_context(std::size_t stack_bytes, const std::function<AppContext()>& build);

}  // namespace lumenook_desktop_lib

#pragma once
// The system's requests that the program end in order: SIGINT and SIGTERM here; on Windows the
// console's Ctrl+C, Ctrl+Break and close, and the session's logoff and shutdown. They are taken by a
// thread that waits for them, so that the exit they ask for runs as ordinary code.
#include <string>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

// Keeps the requests from ending the program at once. Called on the main thread before any other
// thread starts, so that every thread started later inherits it. The failure names the call; the
// requests then keep their default action.
tl::expected<void, std::string> hold_stop_requests();
// Blocks until a request arrives (after hold_stop_requests); false when the wait itself failed.
bool wait_for_stop_request();

}  // namespace lumenook_desktop_lib::platform

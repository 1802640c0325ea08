// The console's control events arrive on a thread the system starts for the handler, which cannot be
// given any state of ours: it sets the process's stop event, which the waiting thread takes.
#include "platform/stop_requests.hpp"

#include <windows.h>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

// Made once, before the handler is installed; never closed (it lives as long as the process).
HANDLE stop_event() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI on_console_control(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stop_event());
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

tl::expected<void, std::string> hold_stop_requests() {
    if (stop_event() == nullptr) return tl::unexpected(windows::last_call_failed("CreateEventW"));
    if (!SetConsoleCtrlHandler(on_console_control, TRUE))
        return tl::unexpected(windows::last_call_failed("SetConsoleCtrlHandler"));
    return {};
}

bool wait_for_stop_request() {
    const HANDLE event = stop_event();
    return event != nullptr && WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace lumenook_desktop_lib::platform

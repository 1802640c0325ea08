// The console's control events arrive on a thread the system starts for the handler, with no argument
// to carry an object of ours: the handler sets the process's one stop event, which a listener takes.
#include "common/stop_requests.hpp"

#include <windows.h>

#include "common/windows_call.hpp"

namespace lumenook::common {
namespace {

// Made once, before the handler is installed; never closed (it lives as long as the process). Manual
// reset: once asked to stop, the process stays asked.
HANDLE stop_event() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Never set: what the handler of a closing console waits on until the process ends.
HANDLE process_end() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI on_console_control(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            SetEvent(stop_event());
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // For these the system ends the process as soon as the handler returns (and at the latest
            // when its own grace period runs out), so the handler holds on while the orderly stop runs:
            // the process then ends by itself, this thread with it.
            SetEvent(stop_event());
            WaitForSingleObject(process_end(), INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

tl::expected<void, std::string> hold_stop_requests() {
    if (stop_event() == nullptr || process_end() == nullptr) return tl::unexpected(last_call_failed("CreateEventW"));
    if (!SetConsoleCtrlHandler(on_console_control, TRUE)) return tl::unexpected(last_call_failed("SetConsoleCtrlHandler"));
    return {};
}

struct StopListener::Wait {
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Wait() {
        if (ended) CloseHandle(ended);
    }
};

StopListener::StopListener(std::function<void()> on_stop) : wait_(std::make_unique<Wait>()) {
    thread_ = std::thread([wait = wait_.get(), on_stop = std::move(on_stop)] {
        const HANDLE events[] = {stop_event(), wait->ended};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) on_stop();
    });
}

StopListener::~StopListener() {
    SetEvent(wait_->ended);
    thread_.join();
}

}  // namespace lumenook::common

#pragma once
// What the sidecar's entry asks of its own process, the same way on Linux and on Windows: the path of
// its program file, and the outside requests to stop it in an orderly way.
//
// Off Windows a stop request is SIGTERM or SIGINT. On Windows it is a console control event: Ctrl+C,
// Ctrl+Break (what a parent sends to a process group it started), or the console closing, the user
// logging off or the system shutting down; each would otherwise end the process at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace lumenook_desktop::server::process_self {

// The running program's file; nothing when the system does not say.
std::optional<std::filesystem::path> executable_path();

// Takes the process's stop requests away from their default action, so that a `StopListener` answers
// them. Off Windows the signals are blocked in the calling thread, and every thread it starts afterwards
// inherits that: call it first, before any other thread exists.
void hold_stop_requests();

// A thread that waits for a stop request (held by `hold_stop_requests`) and then calls `on_stop` once.
// Its destructor ends the wait; `on_stop` is not called when no request came.
class StopListener {
public:
    explicit StopListener(std::function<void()> on_stop);
    ~StopListener();
    StopListener(const StopListener&) = delete;
    StopListener& operator=(const StopListener&) = delete;

private:
    struct Wait;
    std::unique_ptr<Wait> wait_;
    std::thread thread_;
};

}  // namespace lumenook_desktop::server::process_self

#pragma once
// The system's requests that a program end in order. Off Windows they are SIGINT and SIGTERM; on
// Windows the console's control events: Ctrl+C, Ctrl+Break (what a parent sends to a process group it
// started), the console closing, the user logging off and the system shutting down. Each would
// otherwise end the process at once; held, they are answered by a StopListener's thread, so that the
// exit they ask for runs as ordinary code.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <tl/expected.hpp>

namespace lumenook::common {

// Takes the requests away from their default action. Call it on the main thread before any other
// thread exists: off Windows the signals are blocked in the calling thread, and every thread started
// later inherits that. The failure names the call; the requests then keep their default action.
tl::expected<void, std::string> hold_stop_requests();

// A thread that waits for a stop request (held by hold_stop_requests) and then calls `on_stop` once,
// on that thread. The destructor ends the wait and joins the thread; `on_stop` is not called when no
// request came.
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

}  // namespace lumenook::common

#pragma once
// Start-up work held back until the main window's page has mounted. The run overlay's hidden pre-build
// and the sidecar's start each cost about as much of the machine as main's own load, so started beside
// it they only delay the first view the user waits for; they begin once main has reported its mount,
// or once main's mount watchdog has given up waiting (a page that never mounts must not keep the
// sidecar from starting).
#include <functional>
#include <mutex>
#include <vector>

namespace lumenook_desktop_lib {

class AfterMainMount {
public:
    // Runs `work` when the gate opens, or at once when it is open already.
    void defer(std::function<void()> work);
    // Opens the gate and runs the held work once, in the order it was deferred, on the calling
    // thread; a later call does nothing.
    void open();

private:
    std::mutex mu_;
    bool open_ = false;
    std::vector<std::function<void()>> held_;
};

}  // namespace lumenook_desktop_lib

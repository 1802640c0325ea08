#pragma once
// COM on the sidecar's threads, and the one-time check that UI Automation can be used.
//
// Every thread that touches COM joins the multithreaded apartment: the server's threads pump no window
// messages, and in a single-threaded apartment a stalled cross-apartment call would raise a modal
// "Server Busy" window that nobody can dismiss in a windowless process.
#include <tl/expected.hpp>

#include "platform/windows/windows_error.hpp"

namespace platform::windows {

// Joins the calling thread to the multithreaded apartment for the object's lifetime. A thread that is
// already in it counts as joined; a thread already in a single-threaded apartment stays there (COM
// allows one apartment per thread) and `joined()` is false.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool joined() const { return joined_; }

private:
    bool joined_ = false;
};

// Whether UI Automation answers: its type library loads from the system's UIAutomationCore.dll and
// the automation object can be created. Runs on the calling thread, inside its own apartment; the
// first failure is the value.
tl::expected<void, WindowsError> probe_uia();

}  // namespace platform::windows

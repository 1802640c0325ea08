#pragma once
// The headless desktop's single-instance check: one running instance per name and user. The start
// that owns the instance serves the later starts on a thread of its own and hands what each sends to
// the desktop; a later start hands its arguments and working folder over and ends. The name's owner is
// an abstract local socket here (platform/posix/headless_instance.cpp) and a named mutex with its pipe
// on Windows (platform/windows/headless_instance_windows.cpp); both refuse peers of another user
// (platform/single_instance.hpp).
#include <functional>
#include <memory>
#include <string>

#include <common/clock.hpp>

#include "platform/single_instance.hpp"

namespace lumenook_desktop_lib::platform::headless {

// Serves later starts until destroyed; the destructor stops its thread and waits for it, so the
// callback is never called once it has returned.
class InstanceServer {
public:
    virtual ~InstanceServer() = default;
};

struct InstanceClaim {
    // The running instance has this start's arguments: the start is to end.
    bool handed_over = false;
    // Set while this start owns the instance. Neither is set when the check could not be made (the
    // start then runs on its own; the reason is logged).
    std::unique_ptr<InstanceServer> server;
};

// Owns the instance `name` or hands `hand_off` to its owner. An owner reads each start within 2 s of
// `clock`'s time and kMaxHandOffBytes, one at a time, and calls `on_hand_off` with what it sent; a
// start it cannot read is logged and dropped.
InstanceClaim claim_headless_instance(const std::string& name, const HandOff& hand_off,
                                      std::shared_ptr<lumenook::common::Clock> clock,
                                      std::function<void(HandOff)> on_hand_off);

}  // namespace lumenook_desktop_lib::platform::headless

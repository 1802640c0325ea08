#include "platform/process.hpp"

#include <chrono>

namespace lumenook_desktop_lib::platform {

bool poll_for_exit(ChildProcess& child, lumenook::common::Clock& clock, lumenook::common::Duration limit) {
    const auto deadline = clock.now() + limit;
    while (true) {
        auto ended = child.has_exited();
        if (!ended || *ended) return true;  // a failing query means there is nothing left to wait for
        if (clock.now() >= deadline) return false;
        clock.sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace lumenook_desktop_lib::platform

#include "platform/stop_requests.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstring>

namespace lumenook_desktop_lib::platform {
namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

// Blocked in every thread, the signals stay pending until sigwait takes them.
tl::expected<void, std::string> hold_stop_requests() {
    const sigset_t signals = stop_signals();
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0)
        return tl::unexpected(std::string("pthread_sigmask: ") + std::strerror(error));
    return {};
}

bool wait_for_stop_request() {
    const sigset_t signals = stop_signals();
    int signal = 0;
    return sigwait(&signals, &signal) == 0;
}

}  // namespace lumenook_desktop_lib::platform

// Blocked in every thread, the stop signals stay pending until a listener's sigwait takes them.
#include "common/stop_requests.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>

namespace lumenook::common {
namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

tl::expected<void, std::string> hold_stop_requests() {
    const sigset_t signals = stop_signals();
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0)
        return tl::unexpected(std::string("pthread_sigmask: ") + std::strerror(error));
    return {};
}

struct StopListener::Wait {
    std::atomic<bool> ended{false};
};

StopListener::StopListener(std::function<void()> on_stop) : wait_(std::make_unique<Wait>()) {
    thread_ = std::thread([wait = wait_.get(), on_stop = std::move(on_stop)] {
        const sigset_t signals = stop_signals();
        int signal = 0;
        sigwait(&signals, &signal);
        if (!wait->ended) on_stop();
    });
}

StopListener::~StopListener() {
    // The signal stays pending on the listening thread until its sigwait takes it, so it cannot be lost
    // however early this runs.
    wait_->ended = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace lumenook::common

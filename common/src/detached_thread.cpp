#include "common/detached_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>

namespace lumenook::common {

namespace {

struct Start {
    std::unique_ptr<detail::DetachedWork> work;
    std::string name;
};

void* run_start(void* arg) {
    // The function and what it captured are destroyed once it has run, as with std::thread.
    const std::unique_ptr<Start> start(static_cast<Start*>(arg));
#if defined(__linux__)
    if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
#endif
    try {
        start->work->run();
    } catch (...) {
        // What std::thread does with an exception that leaves the thread's function.
        std::terminate();
    }
    return nullptr;
}

std::string failure(const char* call, int error) { return std::string(call) + ": " + std::strerror(error); }

}  // namespace

tl::expected<void, std::string> detail::start_detached(std::unique_ptr<DetachedWork> work,
                                                       const std::string& name) {
    auto start = std::make_unique<Start>(Start{std::move(work), name});
    pthread_attr_t attr;
    if (const int error = pthread_attr_init(&attr); error != 0)
        return tl::unexpected(failure("pthread_attr_init", error));
    const char* call = "pthread_attr_setdetachstate";
    int error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (error == 0) {
        call = "pthread_create";
        pthread_t thread;
        error = pthread_create(&thread, &attr, run_start, start.get());
    }
    pthread_attr_destroy(&attr);
    if (error != 0) return tl::unexpected(failure(call, error));
    start.release();  // the thread owns it now
    return {};
}

}  // namespace lumenook::common

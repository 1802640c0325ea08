#pragma once
// A thread that nobody joins: it runs a function to its end on its own and never keeps the process
// from exiting. For work whose starter may stop waiting for it (an abandonable call, a background check).
//
// Use it instead of `std::thread(fn).detach()`, which detaches a thread after it has started, perhaps
// after its function has already returned. The Windows build's thread library (winpthreads) frees the
// record of a thread detached in that state at once, while the thread is still ending, and the ending
// thread's last clean-up then writes into the record after it has been handed to the next new thread.
// That thread may then start without running its function, and the record may be put up for reuse
// twice, so that the next two threads started share one id (a thread joining the other then fails
// with a self-join). A thread created detached frees its own record as its very last step instead.
//
// Threading: may be called from any thread.
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace lumenook::common {

namespace detail {
struct DetachedWork {
    virtual ~DetachedWork() = default;
    virtual void run() = 0;
};
tl::expected<void, std::string> start_detached(std::unique_ptr<DetachedWork> work, const std::string& name);
}  // namespace detail

// Starts `fn` (which may be move-only) on a new detached thread, which owns it and destroys it once it
// has run. `name` names the thread where the system keeps thread names for debuggers (Linux, which
// keeps its first 15 bytes); empty leaves it unnamed. When no thread could be started the failure says why,
// and `fn` was destroyed without running.
template <class Fn>
tl::expected<void, std::string> start_detached_thread(Fn fn, const std::string& name = {}) {
    struct Work final : detail::DetachedWork {
        explicit Work(Fn f) : fn(std::move(f)) {}
        void run() override { fn(); }
        Fn fn;
    };
    return detail::start_detached(std::make_unique<Work>(std::move(fn)), name);
}

}  // namespace lumenook::common

#pragma once
// The request threads of the HTTP server, which stand in for the event loop: every route runs on them,
// so a task posted here waits exactly as long as a request would. The pool is shared by the server
// (through the task queue it hands out), the event-loop heartbeat and anyone holding a `Post`; all of
// its members may be called from any thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace httplib {
class TaskQueue;
class ThreadPool;
}  // namespace httplib

namespace lumenook_desktop::runtime {

// Posts a task to the threads that serve requests.
using Post = std::function<void(std::function<void()>)>;

class RequestPool {
public:
    explicit RequestPool(std::size_t threads);
    ~RequestPool();
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    void post(std::function<void()> task);
    Post poster();
    // For httplib::Server::new_task_queue: a queue that hands work to this pool. When the server stops
    // listening it shuts the pool down, which waits for the requests still being served, so nothing runs
    // on the request threads once the server is gone. Tasks posted after that are dropped.
    std::function<httplib::TaskQueue*()> task_queue_factory();
    // Finishes what is queued and joins the threads; idempotent.
    void shutdown();

private:
    std::mutex mu_;
    bool shut_down_ = false;
    std::unique_ptr<httplib::ThreadPool> pool_;
};

}  // namespace lumenook_desktop::runtime

#include "lumenook_desktop/runtime/request_pool.hpp"

#include <httplib.h>

namespace lumenook_desktop::runtime {

namespace {

// Hands the server's work to a pool it does not own; the server deletes this proxy when it stops.
class PoolProxy final : public httplib::TaskQueue {
public:
    explicit PoolProxy(RequestPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.post(std::move(fn)); }
    void shutdown() override { pool_.shutdown(); }

private:
    RequestPool& pool_;
};

}  // namespace

RequestPool::RequestPool(std::size_t threads) : pool_(std::make_unique<httplib::ThreadPool>(threads)) {}
RequestPool::~RequestPool() { shutdown(); }

void RequestPool::shutdown() {
    {
        std::lock_guard lock(mu_);
        if (shut_down_) return;
        shut_down_ = true;
    }
    pool_->shutdown();
}

void RequestPool::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (!shut_down_) pool_->enqueue(std::move(task));
}

Post RequestPool::poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
}

std::function<httplib::TaskQueue*()> RequestPool::task_queue_factory() {
    return [this]() -> httplib::TaskQueue* { return new PoolProxy(*this); };
}

}  // namespace lumenook_desktop::runtime

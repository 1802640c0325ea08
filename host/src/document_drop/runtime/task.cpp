#include "document_drop/runtime/task.hpp"

#include <vector>

namespace lumenook_desktop_lib::document_drop::runtime {

// ---- Signal ----

void Signal::notify_one() {
    {
        std::lock_guard lock(mu_);
        if (waiting_ > to_wake_) {
            ++to_wake_;
            cv_.notify_all();
        } else {
            kept_ = true;
        }
    }
    tell_listeners();
}

void Signal::notify_all() {
    {
        std::lock_guard lock(mu_);
        ++all_generation_;
        cv_.notify_all();
    }
    tell_listeners();
}

bool Signal::wait_until(Clock& clock, SteadyTime deadline) {
    std::unique_lock lock(mu_);
    if (std::exchange(kept_, false)) return true;
    const std::uint64_t generation = all_generation_;
    ++waiting_;
    const bool woken =
        clock.wait_until(lock, cv_, deadline, [&] { return to_wake_ > 0 || all_generation_ != generation; });
    --waiting_;
    if (woken && all_generation_ == generation) --to_wake_;
    return woken;
}

bool Signal::try_take() {
    std::lock_guard lock(mu_);
    return std::exchange(kept_, false);
}

bool Signal::raised() const {
    std::lock_guard lock(mu_);
    return kept_;
}

std::uint64_t Signal::generation() const {
    std::lock_guard lock(mu_);
    return all_generation_;
}

std::size_t Signal::add_listener(std::function<void()> listener) {
    std::lock_guard lock(listeners_mu_);
    const std::size_t id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void Signal::remove_listener(std::size_t id) {
    std::lock_guard lock(listeners_mu_);
    listeners_.erase(id);
}

void Signal::tell_listeners() {
    std::lock_guard lock(listeners_mu_);
    for (auto& [_, listener] : listeners_) listener();
}

// ---- TurnQueue ----

TurnQueue::Turn TurnQueue::take() {
    std::unique_lock lock(mu_);
    const std::uint64_t ticket = next_ticket_++;
    cv_.wait(lock, [&] { return serving_ == ticket; });
    return Turn(this, ticket);
}

TurnQueue::Turn::~Turn() {
    if (!owner_) return;
    {
        std::lock_guard lock(owner_->mu_);
        ++owner_->serving_;
    }
    owner_->cv_.notify_all();
}

bool TurnQueue::Turn::superseded() const {
    std::lock_guard lock(owner_->mu_);
    return owner_->next_ticket_ > ticket_ + 1;
}

// ---- TaskHandle ----

TaskHandle TaskHandle::spawn(std::function<void()> body) {
    TaskHandle handle;
    handle.shared_ = std::make_shared<Shared>();
    handle.thread_ = std::thread([shared = handle.shared_, body = std::move(body)] {
        std::optional<std::string> failure;
        try {
            body();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        std::lock_guard lock(shared->mu);
        shared->failure = std::move(failure);
        shared->done = true;
        shared->cv.notify_all();
    });
    return handle;
}

void TaskHandle::release() {
    if (!thread_.joinable()) return;
    if (finished()) thread_.join();
    else thread_.detach();
}

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
        release();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

TaskHandle::~TaskHandle() { release(); }

bool TaskHandle::finished() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mu);
    return shared_->done;
}

tl::expected<void, TaskWaitError> wait_for_task_with_timeout(TaskHandle task, Clock& clock, Duration timeout) {
    if (!task.shared_) return {};
    std::optional<std::string> failure;
    {
        std::unique_lock lock(task.shared_->mu);
        if (!clock.wait_until(lock, task.shared_->cv, clock.now() + timeout, [&] { return task.shared_->done; }))
            return tl::unexpected(TaskWaitError{TaskWaitError::Kind::TimedOut, {}});  // the handle detaches
        failure = task.shared_->failure;
    }
    task.thread_.join();
    if (failure) return tl::unexpected(TaskWaitError{TaskWaitError::Kind::Failed, *failure});
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::runtime

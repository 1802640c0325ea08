#include "lumenook_desktop/runtime/supervised_tasks.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include "lumenook_desktop/runtime/log.hpp"

namespace lumenook_desktop::runtime {

namespace {

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

SupervisedTasks::~SupervisedTasks() { stop_all(); }

void SupervisedTasks::stop_all() {
    std::list<Task> tasks;
    {
        std::lock_guard lock(mu_);
        for (auto& t : tasks_) t.thread.request_stop();
        tasks.swap(tasks_);
    }
    tasks.clear();  // joins
}

void SupervisedTasks::reap_locked() {
    tasks_.remove_if([](Task& t) {
        if (!t.finished) return false;
        if (t.thread.joinable()) t.thread.join();
        return true;
    });
}

void SupervisedTasks::spawn_supervised(std::string name, std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    reap_locked();
    auto& entry = tasks_.emplace_back();
    entry.name = std::move(name);
    Task* self = &entry;
    entry.thread = std::jthread([this, self, task = std::move(task)](std::stop_token stop) {
        try {
            task(stop);
        } catch (const TaskCancelled&) {
        } catch (const std::exception& e) {
            log().error("background task '{}' died — {}: {}", self->name, demangled(typeid(e).name()), e.what());
        } catch (...) {
            log().error("background task '{}' died — unknown error: (no message)", self->name);
        }
        std::lock_guard done(mu_);
        self->finished = true;
        changed_.notify_all();
    });
}

void SupervisedTasks::wait_idle() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
        for (const auto& t : tasks_) {
            if (!t.finished) return false;
        }
        return true;
    });
    reap_locked();
}

std::size_t SupervisedTasks::running() const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& t : tasks_) n += t.finished ? 0 : 1;
    return n;
}

}  // namespace lumenook_desktop::runtime

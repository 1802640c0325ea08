#pragma once
// Background tasks that nobody awaits (the run task "run:<id>" is the one there is). Each is kept alive
// until it ends and a failure is logged at the moment it happens, never later or never. The set is
// owned by the process entry and outlives everything that spawns into it; its members may be called
// from any thread. `stop_all` (and destruction) requests stop of every task still running and waits
// for them: a task must end in bounded time once asked to stop. The process entry stops them before
// it lets go of anything they use.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace lumenook_desktop::runtime {

// Thrown by a supervised task that ends because it was cancelled: nothing is logged for it.
struct TaskCancelled {};

class SupervisedTasks {
public:
    SupervisedTasks() = default;
    ~SupervisedTasks();
    SupervisedTasks(const SupervisedTasks&) = delete;
    SupervisedTasks& operator=(const SupervisedTasks&) = delete;

    void spawn_supervised(std::string name, std::function<void(std::stop_token)> task);
    // Requests stop of every task and waits for each to end; later spawns still run.
    void stop_all();
    // Waits until every task has ended (tests).
    void wait_idle();
    std::size_t running() const;

private:
    struct Task {
        std::string name;
        std::jthread thread;
        bool finished = false;
    };
    void reap_locked();

    mutable std::mutex mu_;
    std::condition_variable_any changed_;
    std::list<Task> tasks_;
};

}  // namespace lumenook_desktop::runtime

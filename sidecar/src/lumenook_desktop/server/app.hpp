#pragma once
// The sidecar process: its entry, the request pool that stands in for the event loop, the event-loop
// heartbeat, supervised background tasks, the UI Automation availability probe and the code fingerprint.
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <common/clock.hpp>

#include "lumenook_desktop/server/config.hpp"

namespace httplib {
class TaskQueue;
class ThreadPool;
}  // namespace httplib

namespace lumenook_desktop::server::app {

inline constexpr double HEARTBEAT_INTERVAL_SECONDS = 0.5;
inline constexpr double HEARTBEAT_STALL_WARN_SECONDS = 1.5;
inline constexpr double HEARTBEAT_ALIVE_LOG_SECONDS = 5.0;

// Posts a task to the threads that serve requests.
using Post = std::function<void(std::function<void()>)>;

// The request threads of the HTTP server. Every route runs on them, so a task posted here waits exactly
// as long as a request would.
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

// Measures how late a no-op task posted to the request pool runs, every half second, and warns when the
// request threads were starved for 1.5 s or more. Runs from construction until stop() or destruction.
class EventLoopHeartbeat {
public:
    EventLoopHeartbeat(lumenook::common::Clock& clock, Post post);
    ~EventLoopHeartbeat();
    EventLoopHeartbeat(const EventLoopHeartbeat&) = delete;
    EventLoopHeartbeat& operator=(const EventLoopHeartbeat&) = delete;
    // Cancels the heartbeat and waits for it to end.
    void stop();

private:
    void loop(std::stop_token stop);
    lumenook::common::Clock& clock_;
    Post post_;
    std::jthread thread_;
};

std::unique_ptr<EventLoopHeartbeat> _event_loop_heartbeat(lumenook::common::Clock& clock, Post post);

// Thrown by a supervised task that ends because it was cancelled: nothing is logged for it.
struct TaskCancelled {};

// Background tasks that nobody awaits. Each is kept alive until it ends; a failure is logged at the
// moment it happens. Destruction requests stop of every task still running and waits for them.
class SupervisedTasks {
public:
    SupervisedTasks() = default;
    ~SupervisedTasks();
    SupervisedTasks(const SupervisedTasks&) = delete;
    SupervisedTasks& operator=(const SupervisedTasks&) = delete;

    void spawn_supervised(std::string name, std::function<void(std::stop_token)> task);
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

// UIA_AVAILABLE: computed once at start. Off Windows there is no UI Automation to load.
bool probe_uia_available();

// Identity of the running code, for the start line and each accepted run's line.
struct CodeIdentity {
    std::optional<std::filesystem::path> checkout;  // the source checkout when running from a build tree
    std::chrono::system_clock::time_point loaded_at;
};
// Walks up from the executable's folder to a checkout that holds the sidecar's sources.
std::optional<std::filesystem::path> find_source_checkout(const std::filesystem::path& executable);
// First 10 characters of the checkout's current commit, read from its own files.
std::optional<std::string> read_checkout_commit(const std::filesystem::path& checkout);
// "commit=<10 chars> loaded_at=<local time> newest_source=<local time>", "unknown" where not known.
std::string code_fingerprint(const CodeIdentity& identity);
// A warning when a source file is newer than the process start, else empty.
std::optional<std::string> stale_source_message(const CodeIdentity& identity);

// The process entry: refuses to start (status 1) on a bad configuration, else serves until ended.
int run_entry(const config::EnvLookup& env);

}  // namespace lumenook_desktop::server::app

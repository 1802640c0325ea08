#pragma once
// The event-loop heartbeat: measures how late a no-op task posted to the request threads runs, every
// half second, and warns when they were starved for 1.5 s or more (a blocking UI Automation or COM call
// on a request thread is the usual cause). One runs around every single Drake operation and every run;
// its starter stops it and waits for it, so it is not a supervised task.
#include <memory>
#include <stop_token>
#include <thread>

#include <common/clock.hpp>

#include "lumenook_desktop/runtime/request_pool.hpp"

namespace lumenook_desktop::runtime {

inline constexpr double HEARTBEAT_INTERVAL_SECONDS = 0.5;
inline constexpr double HEARTBEAT_STALL_WARN_SECONDS = 1.5;
inline constexpr double HEARTBEAT_ALIVE_LOG_SECONDS = 5.0;

// Runs on a thread of its own from construction until stop() or destruction; times come from `clock`.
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

}  // namespace lumenook_desktop::runtime

#include "lumenook_desktop/runtime/heartbeat.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "lumenook_desktop/runtime/log.hpp"

namespace lumenook_desktop::runtime {

using lumenook::common::Clock;

namespace {

std::chrono::nanoseconds seconds(double s) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

}  // namespace

EventLoopHeartbeat::EventLoopHeartbeat(Clock& clock, Post post)
    : clock_(clock), post_(std::move(post)), thread_([this](std::stop_token stop) { loop(stop); }) {}

EventLoopHeartbeat::~EventLoopHeartbeat() { stop(); }

void EventLoopHeartbeat::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void EventLoopHeartbeat::loop(std::stop_token stop) {
    auto last_tick = clock_.now();
    auto last_alive = last_tick;
    while (!stop.stop_requested()) {
        try {
            if (!clock_.sleep_for(seconds(HEARTBEAT_INTERVAL_SECONDS), stop)) return;
            // The no-op runs when a request thread is free: its delay is the delay a request would see.
            struct Probe {
                std::mutex mu;
                std::condition_variable_any cv;
                bool ran = false;
            };
            auto probe = std::make_shared<Probe>();
            post_([probe] {
                std::lock_guard lock(probe->mu);
                probe->ran = true;
                probe->cv.notify_all();
            });
            {
                std::unique_lock lock(probe->mu);
                clock_.wait_until(lock, probe->cv, lumenook::common::SteadyTime::max(), [&] { return probe->ran; },
                                  stop);
            }
            if (stop.stop_requested()) return;
            const auto now = clock_.now();
            const double gap = std::chrono::duration<double>(now - last_tick).count();
            last_tick = now;
            if (gap >= HEARTBEAT_STALL_WARN_SECONDS) {
                log().warning(
                    "HEARTBEAT: event loop STALLED for {:.2f}s (expected ~{:.1f}s) — loop starved, likely a blocking "
                    "UI Automation or COM call on a request thread",
                    gap, HEARTBEAT_INTERVAL_SECONDS);
                last_alive = now;
            } else if (std::chrono::duration<double>(now - last_alive).count() >= HEARTBEAT_ALIVE_LOG_SECONDS) {
                log().info("HEARTBEAT: loop alive gap={:.2f}s", gap);
                last_alive = now;
            }
        } catch (const std::exception& e) {
            log().error("HEARTBEAT: unexpected error — {}", e.what());
        }
    }
}

std::unique_ptr<EventLoopHeartbeat> _event_loop_heartbeat(Clock& clock, Post post) {
    return std::make_unique<EventLoopHeartbeat>(clock, std::move(post));
}

}  // namespace lumenook_desktop::runtime

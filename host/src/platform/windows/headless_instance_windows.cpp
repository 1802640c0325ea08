// The headless instance on Windows: the named mutex and pipe of the user's session
// (platform/single_instance.hpp).
#include "platform/headless/instance.hpp"

#include <thread>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

const logging::Logger instance_log{"lumenook_desktop_lib::platform::headless"};

// How long one wait for a later start lasts before it begins again; a stop ends it at once.
constexpr auto kStartWait = std::chrono::minutes(1);
// After a start that could not be read, or a pipe that failed, before the next wait: a pipe that keeps
// failing is not asked in a busy loop.
constexpr auto kAfterFailure = std::chrono::milliseconds(100);

class PipeInstanceServer final : public InstanceServer {
public:
    PipeInstanceServer(std::unique_ptr<InstanceLock> lock, std::shared_ptr<lumenook::common::Clock> clock,
                       std::function<void(HandOff)> on_hand_off)
        : lock_(std::move(lock)) {
        thread_ = std::jthread([lock = lock_.get(), clock = std::move(clock),
                                on_hand_off = std::move(on_hand_off)](std::stop_token stop) {
            while (!stop.stop_requested()) {
                auto next = lock->next_hand_off(*clock, kStartWait, stop);
                if (!next) {
                    instance_log.warn("second launch: hand-off dropped: {}", next.error());
                    clock->sleep_for(kAfterFailure, stop);
                    continue;
                }
                if (*next) on_hand_off(std::move(**next));
            }
        });
    }
    ~PipeInstanceServer() override {
        thread_.request_stop();
        thread_.join();
    }

private:
    std::unique_ptr<InstanceLock> lock_;  // released after the thread has ended
    std::jthread thread_;
};

}  // namespace

InstanceClaim claim_headless_instance(const std::string& name, const HandOff& hand_off,
                                      std::shared_ptr<lumenook::common::Clock> clock,
                                      std::function<void(HandOff)> on_hand_off) {
    auto lock = claim_instance(name);
    if (!lock) {
        instance_log.warn("second launch: the instance cannot be claimed ({}); running on its own", lock.error());
        return {};
    }
    if (*lock) return InstanceClaim{false, std::make_unique<PipeInstanceServer>(std::move(*lock), std::move(clock),
                                                                                std::move(on_hand_off))};
    // Another instance holds the name: hand over and end.
    switch (hand_off_to_instance(name, hand_off)) {
        case HandOffOutcome::Delivered:
            return InstanceClaim{true, nullptr};
        case HandOffOutcome::ForeignPeer:
            instance_log.warn("second launch: the instance pipe is served by a process of another user; running on its own");
            break;
        case HandOffOutcome::NoInstance:
            break;  // the instance is ending: run without the check
    }
    return {};
}

}  // namespace lumenook_desktop_lib::platform::headless

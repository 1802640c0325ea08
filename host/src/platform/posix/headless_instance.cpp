// The headless instance on an abstract local socket: gone with the process that holds it, open to
// every user's processes, so each connection's peer is checked before it is read.
#include "platform/headless/instance.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "logging/logging.hpp"
#include "platform/posix/fd.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

const logging::Logger instance_log{"lumenook_desktop_lib::platform::headless"};

// How long one later start may take to hand its arguments over (it writes them at once).
constexpr auto kHandOffBudget = std::chrono::seconds(2);

class SocketInstanceServer final : public InstanceServer {
public:
    SocketInstanceServer(Fd listening, std::shared_ptr<lumenook::common::Clock> clock,
                         std::function<void(HandOff)> on_hand_off)
        : listening_(std::move(listening)) {
        thread_ = std::jthread([fd = listening_.get(), clock = std::move(clock),
                                on_hand_off = std::move(on_hand_off)](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn < 0) {
                    if (errno == EINTR) continue;
                    return;  // shut down
                }
                // One connection at a time, each bounded: a held or endless one cannot keep later
                // starts waiting for long, and another user's is not read at all.
                auto hand_off = read_hand_off_connection(conn, *clock, kHandOffBudget, stop);
                ::close(conn);
                if (!hand_off) {
                    instance_log.warn("second launch: hand-off dropped: {}", hand_off.error());
                    continue;
                }
                on_hand_off(std::move(*hand_off));
            }
        });
    }
    ~SocketInstanceServer() override {
        thread_.request_stop();
        ::shutdown(listening_.get(), SHUT_RDWR);  // ends the accept
        thread_.join();
    }

private:
    Fd listening_;
    std::jthread thread_;
};

}  // namespace

InstanceClaim claim_headless_instance(const std::string& name, const HandOff& hand_off,
                                      std::shared_ptr<lumenook::common::Clock> clock,
                                      std::function<void(HandOff)> on_hand_off) {
    const LocalSocketAddress address{name, /*abstract=*/true};
    if (auto listening = listen_for_hand_offs(address)) {
        return InstanceClaim{false, std::make_unique<SocketInstanceServer>(Fd(*listening), std::move(clock),
                                                                           std::move(on_hand_off))};
    }
    // Another instance holds the name: hand over and end.
    switch (hand_off_to_instance(address, hand_off)) {
        case HandOffOutcome::Delivered:
            return InstanceClaim{true, nullptr};
        case HandOffOutcome::ForeignPeer:
            instance_log.warn("second launch: the instance socket is held by a process of another user; running on its own");
            break;
        case HandOffOutcome::NoInstance:
            break;  // no socket: run without the check
    }
    return {};
}

}  // namespace lumenook_desktop_lib::platform::headless

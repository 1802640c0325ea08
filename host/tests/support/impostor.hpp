#pragma once
// A server on 127.0.0.1 standing where the sidecar should answer, counting every request that reaches
// it, and the check that the host's calls that carry the sidecar's token (the health wait, the
// handshake, the health check) each refuse a port that another process holds, before sending anything.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "commands/sidecar_health_wait.hpp"
#include "platform/process.hpp"
#include "processes.hpp"
#include "sidecar.hpp"

namespace lumenook_desktop_lib::test_support {

class Impostor {
public:
    Impostor() {
        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 200;
            return httplib::Server::HandlerResponse::Handled;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Impostor() {
        if (!serving_.joinable()) return;
        // A stop asked for before the accept loop runs would be missed.
        lumenook::common::RealClock clock;
        (void)poll_until(clock, std::chrono::seconds(10), [this] { return server_.is_running(); });
        server_.stop();
        serving_.join();
    }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    int port() const { return port_; }  // -1 when no port could be bound
    int requests() const { return requests_.load(); }

private:
    httplib::Server server_;
    std::atomic<int> requests_{0};
    int port_ = -1;
    std::thread serving_;
};

// `sidecar_pid` is the sidecar's, which does not own the impostor's port.
inline void expect_token_kept_from(const Impostor& impostor, lumenook::common::HttpClient& http,
                                   platform::ProcessSystem& processes, std::uint32_t sidecar_pid) {
    using ::testing::HasSubstr;
    const sidecar::SidecarEndpoint endpoint{static_cast<std::uint16_t>(impostor.port()), "secret", sidecar_pid};
    const std::string port = std::to_string(impostor.port());
    lumenook::common::ManualClock manual;
    manual.set_auto_advance(true);
    EXPECT_EQ(commands::sidecar::wait_for_sidecar_health(http, processes, manual, endpoint).error(),
              "Sidecar failed health check within 40 seconds");
    EXPECT_THAT(commands::sidecar::sidecar_handshake(http, processes, endpoint).error(),
                HasSubstr("Handshake failed: port " + port + " is held by a process other than the sidecar"));
    EXPECT_THAT(sidecar::check_sidecar_health(http, processes, endpoint, std::chrono::seconds(5)).error().message,
                HasSubstr("Health check failed: port " + port));
    EXPECT_EQ(impostor.requests(), 0);
}

}  // namespace lumenook_desktop_lib::test_support

#include "commands/sidecar_health_wait.hpp"

#include <cstring>

#include <fmt/format.h>

#include <common/http_status.hpp>
#include <common/random.hpp>

#include "commands/sidecar_log.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::sidecar {
namespace {

using lumenook_desktop_lib::sidecar::SidecarEndpoint;
using lumenook_desktop_lib::sidecar::sidecar_request;
using lumenook_desktop_lib::sidecar::verify_sidecar_listener;
using namespace std::chrono_literals;

std::uint16_t port_from(std::uint32_t r) { return static_cast<std::uint16_t>(49152u + (r >> 18)); }

std::uint32_t strong_random_u32() {
    const auto bytes = lumenook::common::random_bytes(4);
    std::uint32_t r = 0;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// Returns once the port has a listener (ours or not: attempt 1 tells which), the child has ended, the
// host stops, or the cap has passed.
void wait_until_listening(platform::ProcessSystem& processes, lumenook::common::Clock& clock,
                          const SidecarEndpoint& endpoint, const HealthWaitOptions& options) {
    const auto deadline = clock.now() + kListenWaitCap;
    while (processes.port_listener(endpoint.port, endpoint.pid) == platform::PortListener::Nobody) {
        if (options.child_running && !options.child_running()) return;
        if (clock.now() >= deadline || !clock.sleep_for(kListenPoll, options.stop)) return;
    }
}

}  // namespace

std::uint16_t choose_sidecar_port(const std::function<std::uint32_t()>& draw,
                                  const std::function<bool(std::uint16_t)>& usable) {
    for (int i = 0; i < kPortCandidates; ++i) {
        const auto candidate = port_from(draw());
        if (usable(candidate)) return candidate;
    }
    return port_from(draw());
}

std::uint16_t choose_sidecar_port() {
    return choose_sidecar_port(strong_random_u32,
                               [](std::uint16_t port) { return platform::listen_on_loopback_once(port).has_value(); });
}

std::string make_sidecar_token() { return lumenook::common::random_hex(32); }

tl::expected<void, std::string> wait_for_sidecar_health(lumenook::common::HttpClient& http,
                                                        platform::ProcessSystem& processes,
                                                        lumenook::common::Clock& clock,
                                                        const SidecarEndpoint& endpoint,
                                                        const HealthWaitOptions& options) {
    const auto stopped = [] { return tl::unexpected(std::string(kHealthWaitStopped)); };
    wait_until_listening(processes, clock, endpoint, options);
    for (int attempt = 1; attempt <= kHealthAttempts; ++attempt) {
        if (options.stop.stop_requested()) return stopped();
        if (auto ours = verify_sidecar_listener(processes, endpoint); !ours) {
            log.warn("wait_for_sidecar_health: attempt {} error {}", attempt, ours.error());
        } else if (auto response = http.send(sidecar_request("GET", endpoint, "/health", 2s)); !response) {
            log.warn("wait_for_sidecar_health: attempt {} error {}", attempt, response.error().message);
        } else if (is_success(response->status)) {
            return {};
        } else {
            log.warn("wait_for_sidecar_health: attempt {} status {}", attempt,
                     lumenook::common::http_status_display(response->status));
        }
        if (!clock.sleep_for(500ms, options.stop)) return stopped();
    }
    return tl::unexpected(fmt::format("Sidecar failed health check within {} seconds", 40));
}

tl::expected<void, std::string> sidecar_handshake(lumenook::common::HttpClient& http, platform::ProcessSystem& processes,
                                                  const SidecarEndpoint& endpoint) {
    if (auto ours = verify_sidecar_listener(processes, endpoint); !ours)
        return tl::unexpected(fmt::format("Handshake failed: {}", ours.error()));
    auto request = sidecar_request("POST", endpoint, "/handshake", 5s);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = nlohmann::ordered_json{{"expected_protocol_version", "1"},
                                          {"backend_environment", "dev"},
                                          {"logging_level", "INFO"}}
                       .dump();
    auto response = http.send(request);
    if (!response) return tl::unexpected(fmt::format("Handshake failed: {}", response.error().message));
    if (!is_success(response->status))
        return tl::unexpected(fmt::format("Sidecar handshake failed: {}", lumenook::common::http_status_display(response->status)));
    return {};
}

}  // namespace lumenook_desktop_lib::commands::sidecar

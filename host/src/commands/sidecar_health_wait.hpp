#pragma once
// The steps of a sidecar start that talk to the new process: choosing its port and token, waiting for
// its health route and the protocol handshake.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "platform/process.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module, not commands/sidecar.hpp

namespace lumenook_desktop_lib::commands::sidecar {

inline constexpr int kHealthAttempts = 80;
inline constexpr int kPortCandidates = 50;

// Draws ports 49152 + (r >> 18) from `draw` until `usable` accepts one, at most 50 times; the 51st
// draw is taken without asking.
std::uint16_t choose_sidecar_port(const std::function<std::uint32_t()>& draw,
                                  const std::function<bool(std::uint16_t)>& usable);
// The production choice: strong random numbers, and a port is usable when a server could listen on
// 127.0.0.1 there now (platform::listen_on_loopback_once).
std::uint16_t choose_sidecar_port();
// 32 strong random bytes as 64 lower-case hexadecimal characters.
std::string make_sidecar_token();

// Attempt 1 waits for the child to be seen listening, polled this often, for at most this long: a
// sidecar listens some tens of milliseconds after it starts, and a failed attempt costs a 500 ms pause.
// A look at the port costs a fraction of a millisecond, so looking every 2 ms finds the listener soon
// after it opens at little cost.
inline constexpr std::chrono::milliseconds kListenPoll{2};
inline constexpr std::chrono::milliseconds kListenWaitCap{500};

inline constexpr std::string_view kHealthWaitStopped = "Sidecar start stopped: the host is shutting down";

struct HealthWaitOptions {
    // Requested when the host shuts down: the wait ends at once with kHealthWaitStopped.
    std::stop_token stop = {};
    // False once the child has ended; attempt 1 then stops waiting for it to listen. None: not asked.
    std::function<bool()> child_running = {};
};

// Up to 80 GET /health attempts of 2 s each with 500 ms pauses; any 2xx ends the wait. An attempt is
// only sent once the endpoint's child alone holds the port; attempt 1 is held until the child is
// first seen listening (see kListenWaitCap).
tl::expected<void, std::string> wait_for_sidecar_health(lumenook::common::HttpClient& http,
                                                        platform::ProcessSystem& processes,
                                                        lumenook::common::Clock& clock,
                                                        const lumenook_desktop_lib::sidecar::SidecarEndpoint& endpoint,
                                                        const HealthWaitOptions& options = {});
// POST /handshake with the host's protocol version, within 5 s.
tl::expected<void, std::string> sidecar_handshake(lumenook::common::HttpClient& http, platform::ProcessSystem& processes,
                                                  const lumenook_desktop_lib::sidecar::SidecarEndpoint& endpoint);

}  // namespace lumenook_desktop_lib::commands::sidecar

#pragma once
// Talking to the host's own sidecar over loopback: the endpoint a request needs, the check that the
// process listening on the sidecar's port is the child the host started (so that the bearer token
// never reaches another program that took the port), and the stand-alone health check with the
// `SidecarHealth` record it reads.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <common/http_client.hpp>

#include "error.hpp"
#include "platform/process.hpp"

namespace lumenook_desktop_lib::sidecar {

// The running sidecar as a request needs it: its loopback port, its bearer token and the pid of the
// child that must own the port.
struct SidecarEndpoint {
    std::uint16_t port = 0;
    std::string token;
    std::uint32_t pid = 0;
};

struct SidecarHealth {
    std::string status;
    std::string sidecarVersion;
    std::string protocolVersion;
    std::vector<std::string> supportedAdapters;
    bool uiaAvailable = false;

    friend bool operator==(const SidecarHealth&, const SidecarHealth&) = default;
};

// Reads the sidecar's /health body: an object with the camelCase (or snake_case) member names, other
// members skipped, all five required; or an array of the five values in field order.
tl::expected<SidecarHealth, std::string> decode_sidecar_health(std::string_view body);
// The camelCase object, members in field order.
nlohmann::ordered_json sidecar_health_json(const SidecarHealth& health);

// "http://127.0.0.1:<port><path>".
std::string sidecar_url(std::uint16_t port, std::string_view path);
// A request to the sidecar carrying the bearer token, with one time limit for connecting and in total.
lumenook::common::HttpRequest sidecar_request(std::string method, const SidecarEndpoint& endpoint,
                                              std::string_view path, std::chrono::milliseconds timeout);

// Succeeds only when the endpoint's child alone listens on 127.0.0.1:<port>; otherwise says why.
// Nothing that carries the token is sent before this passed.
tl::expected<void, std::string> verify_sidecar_listener(platform::ProcessSystem& processes,
                                                        const SidecarEndpoint& endpoint);

// Sends `request` (made by sidecar_request for `endpoint`) once verify_sidecar_listener passed; a
// failed check is a Connect error with its reason, and nothing goes out.
tl::expected<lumenook::common::HttpResponse, lumenook::common::HttpError> send_to_sidecar(
    lumenook::common::HttpClient& http, platform::ProcessSystem& processes, const SidecarEndpoint& endpoint,
    const lumenook::common::HttpRequest& request);

// GET /health within `timeout`; fails with kind Sidecar: "Health check failed: {}" when there is no
// answer (or the port is not held by the sidecar), "Sidecar unhealthy: {}" for a status outside 2xx,
// the decode text for a body that is not a SidecarHealth. Changes no state.
AppResult<SidecarHealth> check_sidecar_health(lumenook::common::HttpClient& http, platform::ProcessSystem& processes,
                                              const SidecarEndpoint& endpoint, std::chrono::seconds timeout);

}  // namespace lumenook_desktop_lib::sidecar

#pragma once
// Host tests' side of lumenook-fake-sidecar's control routes (/__fake/...): scripting what a route
// answers next and reading back the bodies it received. The sidecar is the one the host started, so
// its port and token come from the host's sidecar slot.
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "state.hpp"

namespace lumenook_desktop_lib::testing::fake_sidecar {

// GET when `body` is null, else a POST of its JSON.
inline httplib::Result control(const state::SidecarProcessInfo& sidecar, const std::string& path,
                               const nlohmann::json& body = nullptr) {
    httplib::Client client("127.0.0.1", *sidecar.port);
    client.set_bearer_token_auth(*sidecar.token);
    return body.is_null() ? client.Get(path) : client.Post(path, body.dump(), "application/json");
}

// What `route` answers next: `status` 0 keeps the route's own status. Whether the fake took it.
inline bool script(const state::SidecarProcessInfo& sidecar, const std::string& route, int status, const std::string& body,
                   int delay_ms = 0) {
    nlohmann::json s = {{"route", route}, {"body", body}, {"delay_ms", delay_ms}};
    if (status > 0) s["status"] = status;
    const auto r = control(sidecar, "/__fake/script", s);
    return r && r->status == 200;
}

// The bodies `route` received, oldest first; none when no sidecar is running or it does not answer.
inline std::vector<nlohmann::json> bodies(const state::SidecarProcessInfo& sidecar, const std::string& route) {
    std::vector<nlohmann::json> out;
    if (!sidecar.port) return out;
    const auto r = control(sidecar, "/__fake/requests");
    if (!r || r->status != 200) return out;
    for (const auto& request : nlohmann::json::parse(r->body))
        if (request["path"] == route) out.push_back(request["body"]);
    return out;
}

}  // namespace lumenook_desktop_lib::testing::fake_sidecar

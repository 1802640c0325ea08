#pragma once
// The sidecar's loopback HTTP API: every route checks the bearer token before anything else, answers
// JSON objects, and refuses bad bodies with 422 and a list of field errors.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <common/clock.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/server/app.hpp"

namespace httplib {
class Server;
}

namespace lumenook_desktop::server::routes {

struct RouteDependencies {
    std::string token;  // SIDECAR_TOKEN, read once at start; never logged
    std::shared_ptr<const adapters::AdapterRegistry> registry;
    bool uia_available = false;  // UIA_AVAILABLE
    std::shared_ptr<lumenook::common::Clock> clock;
    std::function<std::string()> fingerprint;                    // code_fingerprint()
    std::function<std::optional<std::string>()> stale_source;    // stale_source_message()
};

// Compares a presented credential with the process token in time that does not depend on where they
// differ.
bool token_matches(std::string_view presented, std::string_view expected);

void register_routes(httplib::Server& server, RouteDependencies deps);

}  // namespace lumenook_desktop::server::routes

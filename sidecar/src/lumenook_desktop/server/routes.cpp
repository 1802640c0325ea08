#include "lumenook_desktop/server/routes.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>
#include <httplib.h>

#include <common/http_status.hpp>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/config.hpp"
#include "lumenook_desktop/server/models.hpp"

namespace lumenook_desktop::server::routes {

namespace {

using models::Json;
using models::OrderedJson;

const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.routes");
    return logger;
}

void reply(httplib::Response& res, int status, const OrderedJson& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view detail) {
    reply(res, status, OrderedJson{{"detail", detail}});
}

// The credential of an "Authorization: Bearer <token>" header, or empty when the header is missing or
// of another scheme.
std::optional<std::string> bearer_credential(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    const auto value = req.get_header_value("Authorization");
    const auto space = value.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string scheme = value.substr(0, space);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "bearer") return std::nullopt;
    auto credential = value.substr(space + 1);
    const auto first = credential.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    return credential.substr(first);
}

struct Api {
    RouteDependencies deps;

    // `verify_token`; true when the request may go on.
    bool verify_token(const httplib::Request& req, httplib::Response& res) const {
        const auto credential = bearer_credential(req);
        if (!credential) {
            refuse(res, 401, "Not authenticated");
            return false;
        }
        if (deps.token.empty()) {
            refuse(res, 500, "Sidecar token not configured");
            return false;
        }
        if (!token_matches(*credential, deps.token)) {
            refuse(res, 401, "Invalid sidecar token");
            return false;
        }
        return true;
    }

    std::vector<std::string> supported_adapters() const { return deps.registry->names(); }

    void health(httplib::Response& res) const {
        models::HealthResponse out;
        out.supported_adapters = supported_adapters();
        out.uia_available = deps.uia_available;
        reply(res, 200, models::to_json(out));
    }

    void handshake(const Json& body, httplib::Response& res) const {
        auto request = models::parse_handshake_request(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        if (request->expected_protocol_version != config::PROTOCOL_VERSION) {
            return refuse(res, 409,
                          fmt::format("Protocol version mismatch: host expects {}, sidecar speaks {}",
                                      request->expected_protocol_version, config::PROTOCOL_VERSION));
        }
        models::SidecarHandshakeResponse out;
        out.supported_adapters = supported_adapters();
        out.uia_available = deps.uia_available;
        reply(res, 200, models::to_json(out));
    }
};

using BodyHandler = std::function<void(const Json& body, httplib::Response& res)>;
using PlainHandler = std::function<void(httplib::Response& res)>;

}  // namespace

bool token_matches(std::string_view presented, std::string_view expected) {
    // Every byte of the expected token is looked at whatever the presented one holds.
    unsigned char diff = presented.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        diff |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

void register_routes(httplib::Server& server, RouteDependencies deps) {
    auto api = std::make_shared<Api>(Api{std::move(deps)});
    auto known_paths = std::make_shared<std::set<std::string>>();

    const auto get = [&](const std::string& path, PlainHandler handler) {
        known_paths->insert(path);
        server.Get(path, [api, handler](const httplib::Request& req, httplib::Response& res) {
            if (!api->verify_token(req, res)) return;
            handler(res);
        });
    };
    const auto post = [&](const std::string& path, BodyHandler handler) {
        known_paths->insert(path);
        server.Post(path, [api, handler](const httplib::Request& req, httplib::Response& res) {
            if (!api->verify_token(req, res)) return;
            auto body = models::parse_body(req.body);
            if (!body) return reply(res, 422, models::field_errors_detail(body.error()));
            handler(*body, res);
        });
    };

    get("/health", [api](httplib::Response& res) { api->health(res); });
    post("/handshake", [api](const Json& body, httplib::Response& res) { api->handshake(body, res); });

    // Unknown paths and wrong methods are the server's to refuse, before any token check.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [known_paths](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404 && known_paths->count(req.path)) {
            refuse(res, 405, "Method Not Allowed");
        } else if (res.status == 404) {
            refuse(res, 404, "Not Found");
        } else {
            refuse(res, res.status, lumenook::common::http_reason_phrase(res.status).value_or("Error"));
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log().error("unhandled error on {} {}: {}", req.method, req.path, what);
        refuse(res, 500, "Internal Server Error");
    });
}

}  // namespace lumenook_desktop::server::routes

// lumenook-fake-sidecar: speaks the few sidecar routes the host's supervision uses.
//
// Environment (the sidecar's own): SIDECAR_PORT, SIDECAR_BIND, SIDECAR_TOKEN (all required).
// Scripting, each optional:
//   FAKE_SIDECAR_START_DELAY_MS   wait this long before listening (a slow start)
//   FAKE_SIDECAR_HEALTH_STATUS    status of /health (default 200)
//   FAKE_SIDECAR_HEALTH_BODY      "incomplete" answers a /health body that lacks a member
//   FAKE_SIDECAR_HANDSHAKE_STATUS status of /handshake (default 200)
//   FAKE_SIDECAR_RUN_STATE        the "state" that /status reports (default "idle")
//   FAKE_SIDECAR_SPAWN_CHILD      "1" starts a long-sleeping child process of its own
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : fallback;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

}  // namespace

int main() {
    const std::string bind = env_or("SIDECAR_BIND", "");
    const std::string token = env_or("SIDECAR_TOKEN", "");
    const int port = env_int("SIDECAR_PORT", 0);
    if (bind != "127.0.0.1" || token.empty() || port <= 0) {
        std::fprintf(stderr, "fake sidecar: SIDECAR_BIND, SIDECAR_TOKEN and SIDECAR_PORT are required\n");
        return 2;
    }
    std::fprintf(stdout, "fake sidecar: starting\n");
    std::fflush(stdout);

    if (env_or("FAKE_SIDECAR_SPAWN_CHILD", "") == "1") {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::fprintf(stderr, "fake sidecar: child pid %d\n", static_cast<int>(child));
    }

    const int delay_ms = env_int("FAKE_SIDECAR_START_DELAY_MS", 0);
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));

    const int health_status = env_int("FAKE_SIDECAR_HEALTH_STATUS", 200);
    const bool incomplete_health = env_or("FAKE_SIDECAR_HEALTH_BODY", "") == "incomplete";
    const int handshake_status = env_int("FAKE_SIDECAR_HANDSHAKE_STATUS", 200);
    const std::string run_state = env_or("FAKE_SIDECAR_RUN_STATE", "idle");

    httplib::Server server;
    const std::string expected = "Bearer " + token;
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") != expected) {
            res.status = 401;
            res.set_content(R"({"detail":"Unauthorized"})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        nlohmann::ordered_json body = {{"status", "ok"},
                                       {"sidecarVersion", "0.0.0-fake"},
                                       {"protocolVersion", "1"},
                                       {"supportedAdapters", {"drake_tax_2025"}},
                                       {"uiaAvailable", false}};
        if (incomplete_health) body.erase("uiaAvailable");
        res.status = health_status;
        res.set_content(body.dump(), "application/json");
    });
    server.Post("/handshake", [&](const httplib::Request& req, httplib::Response& res) {
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        const bool speaks_our_version = body.is_object() && body.value("expected_protocol_version", "") == "1";
        res.status = speaks_our_version ? handshake_status : 409;
        res.set_content(R"({"ok":true})", "application/json");
    });
    server.Get("/status", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json{{"state", run_state}}.dump(), "application/json");
    });

    if (!server.bind_to_port(bind, port)) {
        std::fprintf(stderr, "fake sidecar: cannot bind %s:%d\n", bind.c_str(), port);
        return 3;
    }
    std::fprintf(stderr, "fake sidecar: listening on %s:%d\n", bind.c_str(), port);
    std::fflush(stderr);
    server.listen_after_bind();
    return 0;
}

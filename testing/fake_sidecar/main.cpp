// lumenook-fake-sidecar: speaks the sidecar routes the host uses (/health, /handshake, /status, /run,
// /resume, /cancel, /preflight, /drake/capture-1040, the client operations /write-notes,
// /print-form, /navigate, /open-return, and the Drake Documents routes of documents_routes.hpp)
// behind the bearer check, with one in-memory run.
//
// The client operations answer success by default: /write-notes lists every note it was sent as
// written, the other three answer {"success": true, "message": ...}. Replies with a failure, a key
// given twice, no `success` or a delay are scripted through /__fake/script.
//
// /drake/capture-1040 writes kFakeCapturePng (below) to "<out_dir>/<32 hex digits>.png", creating
// out_dir, and answers {"outcome": "captured", "message": "", "file_path": that path, "reason": null}.
// Scripted skips, statuses and delays come through /__fake/script like every route's.
//
// Environment (the sidecar's own): SIDECAR_PORT, SIDECAR_BIND, SIDECAR_TOKEN (all required).
// Scripting at start, each optional:
//   FAKE_SIDECAR_START_DELAY_MS   wait this long before listening (a slow start)
//   FAKE_SIDECAR_HEALTH_STATUS    status of /health (default 200)
//   FAKE_SIDECAR_HEALTH_BODY      "incomplete" answers a /health body that lacks a member
//   FAKE_SIDECAR_HANDSHAKE_STATUS status of /handshake (default 200)
//   FAKE_SIDECAR_RUN_STATE        the "state" that /status reports (default "idle")
//   FAKE_SIDECAR_RUN_ID           the run that state belongs to (default none)
//   FAKE_SIDECAR_SPAWN_CHILD      "1" starts a long-sleeping child process of its own
//
// Scripting while it runs, through control routes that need the same bearer token and are not
// logged:
//   POST /__fake/script   {"route": "/resume", "status": 409, "body": "<raw text>", "delay_ms": 0,
//                          "times": 1}
//       the next `times` requests to `route` (-1: all) wait `delay_ms`, then get `status` with `body`
//       (any text: JSON, "null", a list, a "detail" list, or not JSON at all); without "status" the
//       route answers as usual after the delay.
//   POST /__fake/status   {...}: the object /status answers from now on (replacing the run's own).
//   POST /__fake/capture  {"place": ...}: where the next captures go: "inside" (the default),
//                          "subfolder" (a folder inside out_dir), "outside" (out_dir's parent),
//                          "link" (a file outside, with a symbolic link to it named as a capture
//                          inside out_dir), "no_file_path" (written inside, answered without the path).
//   POST /__fake/refuse   stops listening (the process stays): later connections are refused.
//   GET  /__fake/requests every request to a sidecar route so far: [{"method","path","body"}], the
//                          body as JSON when it is JSON, else as text.
//   POST /__fake/portal-files  a client's portal files, which its syncs copy (documents_routes.hpp).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "documents_routes.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : fallback;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct Script {
    std::optional<int> status;
    std::string body;
    int delay_ms = 0;
    int remaining = 1;  // -1: every request
};

// Everything the routes share, behind one mutex.
struct FakeState {
    std::mutex mu;
    std::map<std::string, std::deque<Script>> scripts;
    json requests = json::array();
    std::optional<ordered_json> status_override;
    std::string run_state;
    std::string run_id;
    bool cancel_requested = false;
    std::string capture_place = "inside";
};

// The bytes every capture holds: a PNG signature and a marker; tests compare against the same text.
const std::string kFakeCapturePng = std::string("\x89PNG\r\n\x1a\n", 8) + "lumenook fake 1040";

std::string random_capture_name() {
    static std::mutex mu;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(mu);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 32; ++i) name.push_back(kHex[engine() % 16]);
    return name + ".png";
}

bool write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

void answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& detail) {
    answer(res, status, json{{"detail", detail}}.dump());
}

std::string text_of(const json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

// The client-operation routes, each answering success unless scripted.
template <class Route>
void add_client_operation_routes(httplib::Server& server, const Route& route) {
    using Reply = std::function<ordered_json(const json&)>;
    const auto add = [&](const std::string& path, Reply reply) {
        server.Post(path, route(path, [reply = std::move(reply)](const json& body, httplib::Response& res) {
            answer(res, 200, reply(body).dump());
        }));
    };
    add("/write-notes", [](const json& body) {
        json written = json::array();
        if (body.is_object() && body.contains("notes") && body["notes"].is_array()) {
            for (const auto& note : body["notes"]) written.push_back(text_of(note, "noteId"));
        }
        return ordered_json{{"success", true}, {"writtenNoteIds", written}, {"errorMessage", ""}, {"capacityReached", false}};
    });
    add("/print-form", [](const json&) { return ordered_json{{"success", true}, {"message", "Form 1040 captured."}}; });
    add("/navigate", [](const json& body) {
        return ordered_json{{"success", true}, {"message", "Showing screen " + text_of(body, "screen_code")}};
    });
    add("/open-return", [](const json&) { return ordered_json{{"success", true}, {"message", "Return opened in Drake."}}; });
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
    FakeState fake;
    fake.run_state = env_or("FAKE_SIDECAR_RUN_STATE", "idle");
    fake.run_id = env_or("FAKE_SIDECAR_RUN_ID", "");

    httplib::Server server;
    const std::string expected = "Bearer " + token;
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") != expected) {
            refuse(res, 401, "Invalid sidecar token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // A sidecar route: logged, then scripted or answered by `body`.
    using Handler = std::function<void(const json&, httplib::Response&)>;
    const auto route = [&](const std::string& path, Handler handle) {
        return [&fake, path, handle = std::move(handle)](const httplib::Request& req, httplib::Response& res) {
            const json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
            std::optional<Script> script;
            {
                std::lock_guard lock(fake.mu);
                fake.requests.push_back(
                    {{"method", req.method}, {"path", path}, {"body", body.is_discarded() ? json(req.body) : body}});
                auto& queue = fake.scripts[path];
                if (!queue.empty()) {
                    script = queue.front();
                    if (queue.front().remaining > 0 && --queue.front().remaining == 0) queue.pop_front();
                }
            }
            if (script && script->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delay_ms));
            if (script && script->status) return answer(res, *script->status, script->body);
            handle(body.is_discarded() ? json() : body, res);
        };
    };

    server.Get("/health", route("/health", [&](const json&, httplib::Response& res) {
        ordered_json body = {{"status", "ok"},
                             {"sidecarVersion", "0.0.0-fake"},
                             {"protocolVersion", "1"},
                             {"supportedAdapters", {"drake_tax_2025"}},
                             {"uiaAvailable", false}};
        if (incomplete_health) body.erase("uiaAvailable");
        answer(res, health_status, body.dump());
    }));
    server.Post("/handshake", route("/handshake", [&](const json& body, httplib::Response& res) {
        const bool speaks_our_version = body.is_object() && body.value("expected_protocol_version", "") == "1";
        answer(res, speaks_our_version ? handshake_status : 409, R"({"ok":true})");
    }));
    server.Get("/status", route("/status", [&](const json&, httplib::Response& res) {
        std::lock_guard lock(fake.mu);
        if (fake.status_override) return answer(res, 200, fake.status_override->dump());
        ordered_json status = {{"run_id", fake.run_id.empty() ? json() : json(fake.run_id)},
                               {"state", fake.run_state},
                               {"cancel_requested", fake.cancel_requested},
                               {"progress_events", json::array()},
                               {"errors", json::array()},
                               {"supports_skip", false}};
        answer(res, 200, status.dump());
    }));
    server.Post("/run", route("/run", [&](const json& body, httplib::Response& res) {
        json missing = json::array();
        for (const char* key : {"run_id", "client_id", "tax_year", "platform", "schema_version", "automation_token",
                                "backend_base_url"}) {
            if (!body.is_object() || !body.contains(key)) missing.push_back({{"loc", {"body", key}}, {"msg", "Field required"}});
        }
        if (!missing.empty()) return answer(res, 422, json{{"detail", missing}}.dump());
        if (text_of(body, "platform") != "drake_desktop")
            return refuse(res, 422, "Platform '" + text_of(body, "platform") + "' not supported by this sidecar");
        std::lock_guard lock(fake.mu);
        if (fake.run_state == "starting" || fake.run_state == "running" || fake.run_state == "paused")
            return refuse(res, 409, "Drake is busy: a run is active");
        fake.run_id = text_of(body, "run_id");
        fake.run_state = "running";
        fake.cancel_requested = false;
        fake.status_override.reset();
        answer(res, 200, ordered_json{{"accepted", true}, {"run_id", fake.run_id}, {"message", "Run accepted"}}.dump());
    }));
    server.Post("/resume", route("/resume", [&](const json& body, httplib::Response& res) {
        std::lock_guard lock(fake.mu);
        if (fake.run_id.empty() || text_of(body, "run_id") != fake.run_id) return refuse(res, 404, "No matching active run");
        fake.run_state = "running";
        answer(res, 200, R"({"status":"resumed"})");
    }));
    server.Post("/cancel", route("/cancel", [&](const json& body, httplib::Response& res) {
        std::lock_guard lock(fake.mu);
        if (fake.run_id.empty() || text_of(body, "run_id") != fake.run_id) return refuse(res, 404, "No matching active run");
        fake.cancel_requested = true;
        answer(res, 200, R"({"status":"cancel_requested"})");
    }));
    server.Post("/preflight", route("/preflight", [&](const json&, httplib::Response& res) {
        answer(res, 200,
               ordered_json{{"ready", true},
                            {"drake_open", true},
                            {"return_open", false},
                            {"message", "Drake is ready"},
                            {"setup_available", true},
                            {"process_running", true}}
                   .dump());
    }));

    server.Post("/drake/capture-1040", route("/drake/capture-1040", [&](const json& body, httplib::Response& res) {
        const std::string out_dir = text_of(body, "out_dir");
        if (out_dir.empty() || text_of(body, "ssn").empty()) return refuse(res, 422, "out_dir and ssn are required");
        std::string place;
        {
            std::lock_guard lock(fake.mu);
            place = fake.capture_place;
        }
        namespace fs = std::filesystem;
        const fs::path folder(out_dir);
        const std::string name = random_capture_name();
        fs::path file = folder / name;
        if (place == "subfolder") file = folder / "pages" / name;
        if (place == "outside") file = folder.parent_path() / name;
        const fs::path written = place == "link" ? folder.parent_path() / ("target-" + name) : file;
        if (!write_bytes(written, kFakeCapturePng)) return refuse(res, 500, "capture could not be written");
        if (place == "link") {
            std::error_code ec;
            fs::create_directories(folder, ec);
            fs::create_symlink(written, file, ec);
        }
        ordered_json reply = {{"outcome", "captured"}, {"message", ""}, {"file_path", file.string()}, {"reason", nullptr},
                              {"pages", 2}, {"timings", json::object()}};
        if (place == "no_file_path") reply.erase("file_path");
        answer(res, 200, reply.dump());
    }));

    add_client_operation_routes(server, route);
    lumenook::testing::fake_sidecar::add_documents_routes(server, route, [&fake]() -> std::optional<std::string> {
        std::lock_guard lock(fake.mu);
        if (fake.run_state != "starting" && fake.run_state != "running" && fake.run_state != "paused") return std::nullopt;
        return "Drake is busy: run " + fake.run_id + " is " + fake.run_state;
    });

    server.Post("/__fake/capture", [&](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        std::lock_guard lock(fake.mu);
        fake.capture_place = text_of(body, "place");
        answer(res, 200, "{}");
    });
    server.Post("/__fake/script", [&](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("route")) return refuse(res, 422, "route is required");
        Script script;
        if (body.contains("status")) script.status = body["status"].get<int>();
        script.body = body.value("body", std::string());
        script.delay_ms = body.value("delay_ms", 0);
        script.remaining = body.value("times", 1);
        std::lock_guard lock(fake.mu);
        fake.scripts[body["route"].get<std::string>()].push_back(std::move(script));
        answer(res, 200, "{}");
    });
    server.Post("/__fake/status", [&](const httplib::Request& req, httplib::Response& res) {
        const auto body = ordered_json::parse(req.body, nullptr, false);
        if (body.is_discarded()) return refuse(res, 422, "a JSON status is required");
        std::lock_guard lock(fake.mu);
        fake.status_override = body;
        answer(res, 200, "{}");
    });
    server.Post("/__fake/refuse", [&](const httplib::Request&, httplib::Response& res) {
        answer(res, 200, "{}");
        std::thread([&server] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            server.stop();
        }).detach();
    });
    server.Get("/__fake/requests", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(fake.mu);
        answer(res, 200, fake.requests.dump());
    });

    if (!server.bind_to_port(bind, port)) {
        std::fprintf(stderr, "fake sidecar: cannot bind %s:%d\n", bind.c_str(), port);
        return 3;
    }
    std::fprintf(stderr, "fake sidecar: listening on %s:%d\n", bind.c_str(), port);
    std::fflush(stderr);
    server.listen_after_bind();
    // Refusing connections is not ending: the host still sees its child alive until it kills it.
    for (;;) ::pause();
}

// open_client_return through the whole client-operation sequence (stale-run check, create, accept,
// token, the sidecar's /open-return) against the stand-in back end and the fake sidecar, beside the
// same five requests sent back to back by the HTTP client alone: the ratio is the sequence's own cost.
// Run pinned: taskset -c 2-7 build/default/bench/clients/clients_bench
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include <common/clock.hpp>
#include <common/http_client.hpp>
#include <common/random.hpp>
#include <common/task_runtime.hpp>
#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>
#include <testing/run_paths.hpp>
#include <testing/sidecar_paths.hpp>

#include "app.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "commands/clients.hpp"
#include "commands/command_table.hpp"
#include "commands/sidecar.hpp"
#include "platform/credentials.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "sidecar_lifecycle.hpp"
#include "state.hpp"

namespace {

namespace lib = lumenook_desktop_lib;
namespace fake = lumenook::testing;
namespace common = lumenook::common;
using Json = lib::platform::Json;

// The signed-in host with its sidecar running, against a started stand-in back end.
struct Stand {
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> auth = std::make_shared<fake::AuthPaths>(common::real_clock());
    fake::SidecarPaths sidecar_paths{backend};
    fake::RunPaths runs{backend, auth, sidecar_paths};
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("lumenook-bench-" + common::random_hex(6));
    std::unique_ptr<lib::platform::headless::HeadlessDesktop> desktop;
    std::unique_ptr<common::TaskRuntime> runtime;
    std::unique_ptr<lib::AppHandle> app;
    std::shared_ptr<lib::AppState> state = std::make_shared<lib::AppState>();
    lib::commands::CommandTable table;
    std::string error;

    Stand() {
        auth->add_user({"p@example.com", "pw", "u-1", {{"b-1", "acme", "Acme"}}, true});
        fake::register_auth_paths(backend, auth);
        backend.start();
        ::setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
        ::setenv("SIDECAR_LOG_FILE", (folder / "lumenook-sidecar-bench.log").c_str(), 1);
        desktop = std::make_unique<lib::platform::headless::HeadlessDesktop>(
            lib::platform::headless::HeadlessOptions{.data_dir = folder / "data"});
        runtime = std::make_unique<common::TaskRuntime>(common::real_clock());
        app = std::make_unique<lib::AppHandle>(*desktop, *runtime, std::vector<std::string>{"clients_bench"});
        app->manage(state);
        lib::commands::clients::register_clients_commands(table);
        if (auto set = lib::auth_storage::setup_auth_credentials(*app, std::make_shared<lib::platform::MemoryCredentials>()); !set)
            error = set.error();
        else if (auto in = lib::commands::auth::desktop_login(*app, {"p@example.com", "pw", std::nullopt}); !in)
            error = in.error().display();
        else if (auto ready = lib::commands::sidecar::ensure_sidecar_ready(*app, *state); !ready)
            error = ready.error().display();
    }
    ~Stand() {
        lib::sidecar_lifecycle::stop_sidecar_process(*app, *state);
        runtime.reset();
        app.reset();
        backend.stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void OpenClientReturn(benchmark::State& bench) {
    Stand stand;
    if (!stand.error.empty()) return bench.SkipWithError(stand.error.c_str());
    const Json args = {{"clientId", "client-1"}, {"taxYear", 2025}};
    for (auto _ : bench) {
        lib::commands::CommandContext ctx{*stand.app, "open_client_return", "main"};
        auto answer = stand.table.find("open_client_return")->run(ctx, args);
        if (!answer) return bench.SkipWithError(answer.error().dump().c_str());
    }
}
BENCHMARK(OpenClientReturn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sequence's five requests, with the same bodies, sent one after another by the HTTP client.
void SameRequestsBackToBack(benchmark::State& bench) {
    Stand stand;
    if (!stand.error.empty()) return bench.SkipWithError(stand.error.c_str());
    const auto access = stand.auth->issue_pair("p@example.com").access;
    const auto record = stand.state->sidecar_slot->get();
    const auto base = stand.backend.base_url();
    auto client = common::make_curl_http_client();
    const auto send = [&](std::string method, std::string url, std::string body, const std::string& token) {
        auto request = common::json_request(std::move(method), std::move(url), std::move(body));
        request.headers.emplace_back("Authorization", "Bearer " + token);
        return client->send(request);
    };
    for (auto _ : bench) {
        (void)send("GET", base + "/api/desktop/runs/active/?device_id=d", "", access);
        auto created = send("POST", base + "/api/desktop/runs/",
                            R"({"clientId":"client-1","platform":"drake_desktop","runKind":"open_return","taxYear":2025})", access);
        if (!created) return bench.SkipWithError(created.error().message.c_str());
        const auto run = nlohmann::json::parse(created->body)["content"]["runId"].get<std::string>();
        (void)send("POST", base + "/api/desktop/runs/" + run + "/accept/",
                   R"({"app_version":"0.27.39","device_id":"d","schema_version":"1","sidecar_protocol_version":"1"})", access);
        (void)send("POST", base + "/api/desktop/runs/" + run + "/token/", R"({"device_id":"d"})", access);
        const nlohmann::json body = {{"run_id", run}, {"client_id", "client-1"}, {"tax_year", 2025}, {"platform", "drake_desktop"},
                                     {"automation_token", "automation-" + run}, {"backend_base_url", base}};
        (void)send("POST", "http://127.0.0.1:" + std::to_string(*record.port) + "/open-return", body.dump(), *record.token);
    }
}
BENCHMARK(SameRequestsBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

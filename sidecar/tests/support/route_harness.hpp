#pragma once
// The sidecar's routes served in-process on 127.0.0.1 (a free port) over a manual clock, the scripted
// fake adapters and a fake run worker, with test runners for the single operations that drive the fakes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include <common/clock.hpp>
#include <common/detached_thread.hpp>
#include <testing/fake_adapters.hpp>

#include "lumenook_desktop/runtime/request_pool.hpp"
#include "lumenook_desktop/runtime/supervised_tasks.hpp"
#include "lumenook_desktop/server/http_server.hpp"
#include "lumenook_desktop/server/routes.hpp"
#include "lumenook_desktop/server/state.hpp"

namespace lumenook_desktop::test_support {

namespace models = server::models;
using lumenook::testing::FakeRunWorker;
using lumenook::testing::FakeScript;

inline constexpr const char* kToken = "route-test-token";
inline constexpr const char* kRunId = "6f1c3c52-1d9c-4a53-9d0e-2f4f8f6e0a11";
inline constexpr const char* kOtherRunId = "0b8e7c1a-5d2f-4e8b-9a77-3c1d2e4f5a6b";

inline models::Json run_context(const std::string& run_id = kRunId, const std::string& platform = "drake_desktop") {
    return {{"run_id", run_id},          {"client_id", "client-7"},   {"tax_year", 2025},
            {"platform", platform},      {"schema_version", "1"},     {"automation_token", "run-token"},
            {"backend_base_url", "http://127.0.0.1:9"}};
}

inline models::Json operation_body(models::Json extra = models::Json::object()) {
    auto body = run_context();
    body.erase("schema_version");
    for (auto& [k, v] : extra.items()) body[k] = v;
    return body;
}

// A capture that gets as far as writing makes `out_dir`: a folder the test owns.
inline models::Json capture_body(const std::filesystem::path& out_dir) {
    return {{"ssn", "123-45-6789"}, {"first_name", "Jane"}, {"last_name", "Roe"}, {"tax_year", 2025},
            {"out_dir", out_dir.string()}};
}

struct Reply {
    int status = 0;
    models::Json body;
};

// The server's limits, smaller in tests that reach them.
struct HarnessLimits {
    server::http_server::ConnectionLimits connections;
    std::size_t max_body_bytes = server::routes::MAX_REQUEST_BODY_BYTES;
};

// The single operations' runners over the harness's clock; empty: the harness's own test runners.
using OperationsFactory = std::function<server::routes::SingleOperations(std::shared_ptr<lumenook::common::Clock>)>;

class RouteHarness {
public:
    // With `run_starter`, /run starts the workers it makes instead of the fake run worker. The server is
    // the program's own (its connection handling on the real clock); the routes run on the manual clock.
    // With `registry`, the routes and runners create their adapters from it instead of the scripted fakes.
    explicit RouteHarness(std::function<server::state::RunStarter(std::shared_ptr<lumenook::common::Clock>)> run_starter = {},
                          HarnessLimits limits = {}, OperationsFactory operations = {},
                          std::shared_ptr<const adapters::AdapterRegistry> registry = nullptr) {
        state = std::make_shared<server::state::ProcessState>(clock, pool.poster(), tasks);
        server::routes::RouteDependencies deps;
        deps.token = kToken;
        deps.registry = registry ? std::move(registry) : fakes.registry;
        deps.clock = clock;
        deps.fingerprint = [] { return std::string("commit=unknown loaded_at=x newest_source=unknown"); };
        deps.stale_source = [] { return std::optional<std::string>(); };
        deps.state = state;
        deps.run_starter = [this](const models::RunContext&, server::state::ProgressCallback callback,
                                  const adapters::AdapterRegistry&)
            -> tl::expected<server::state::RunHandle, std::string> {
            std::lock_guard lock(mu);
            progress = std::move(callback);
            if (start_failure) return tl::unexpected(*start_failure);
            worker = std::make_shared<FakeRunWorker>(script);
            return server::state::RunHandle{worker, [this] { script->perform("client.close"); }};
        };
        if (run_starter) deps.run_starter = run_starter(clock);
        deps.operations = operations ? operations(clock) : test_runners();
        deps.max_body_bytes = limits.max_body_bytes;
        auto connections = limits.connections;
        connections.max_body_bytes = limits.max_body_bytes;  // as the program has the routes' limit
        server = server::http_server::make_server({pool.poster(), [this] { pool.shutdown(); }}, connections,
                                                  lumenook::common::real_clock());
        server::routes::register_routes(*server, std::move(deps));
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        lumenook::common::RealClock real;
        for (int i = 0; i < 20000 && !server->is_running(); ++i) real.sleep_for(std::chrono::milliseconds(1));
    }

    ~RouteHarness() {
        server->stop();
        thread.join();
        if (auto w = current_worker()) w->finish("cancelled");
        tasks.wait_idle();
    }

    Reply post(const std::string& path, const models::Json& body, const std::string& token = kToken) {
        return post_raw(path, body.dump(), token);
    }
    Reply post_raw(const std::string& path, const std::string& body, const std::string& token = kToken) {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return read(client.Post(path.c_str(), headers, body, "application/json"));
    }
    Reply get(const std::string& path, const std::string& token = kToken) {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return read(client.Get(path.c_str(), headers));
    }

    std::shared_ptr<FakeRunWorker> current_worker() {
        std::lock_guard lock(mu);
        return worker;
    }
    server::state::ProgressCallback progress_callback() {
        std::lock_guard lock(mu);
        return progress;
    }
    // Starts a run through /run and waits until its worker runs.
    std::shared_ptr<FakeRunWorker> start_run(const std::string& run_id = kRunId) {
        const auto reply = post("/run", run_context(run_id));
        if (reply.status != 200) return nullptr;
        script->wait_started("worker.run", ++runs_started);
        auto w = current_worker();
        lumenook::common::RealClock real;
        for (int i = 0; i < 20000 && wire_name(w->state()) == "starting"; ++i) {
            real.sleep_for(std::chrono::milliseconds(1));
        }
        return w;
    }
    // Polls (real time, bounded) until /status reports `state`.
    bool wait_status(const std::string& wanted) {
        lumenook::common::RealClock real;
        for (int i = 0; i < 20000; ++i) {
            if (get("/status").body.value("state", "") == wanted) return true;
            real.sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>(clock);
    lumenook::testing::FakeRegistry fakes = lumenook::testing::make_fake_registry(script);
    runtime::RequestPool pool{8};
    runtime::SupervisedTasks tasks;
    std::shared_ptr<server::state::ProcessState> state;
    std::mutex mu;
    std::shared_ptr<FakeRunWorker> worker;
    server::state::ProgressCallback progress;
    std::optional<std::string> start_failure;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    int runs_started = 0;

private:
    static Reply read(const httplib::Result& result) {
        Reply reply;
        if (!result) return reply;
        reply.status = result->status;
        reply.body = models::Json::parse(result->body, nullptr, false);
        return reply;
    }

    server::routes::SingleOperations test_runners() {
        using namespace models;
        server::routes::SingleOperations ops;
        auto script_ptr = script;
        const auto desktop = [](const adapters::AdapterRegistry& registry, const std::string& platform) {
            return std::unique_ptr<adapters::DrakeDesktopAdapter>(
                dynamic_cast<adapters::DrakeDesktopAdapter*>(registry.create(platform).release()));
        };
        const auto documents = [](const adapters::AdapterRegistry& registry, const std::string& platform) {
            return std::unique_ptr<adapters::DrakeDocumentsAdapter>(
                dynamic_cast<adapters::DrakeDocumentsAdapter*>(registry.create(platform).release()));
        };
        ops.execute_open_return = [script_ptr](const OpenReturnRequest&, const adapters::AdapterRegistry&,
                                               const server::routes::OperationTools&) {
            script_ptr->perform("op.open_return");
            return OperationResult{true, "Return open."};
        };
        ops.execute_navigate = [script_ptr, desktop](const NavigateRequest& r, const adapters::AdapterRegistry& reg,
                                                     const server::routes::OperationTools&) {
            script_ptr->perform("op.navigate");
            desktop(reg, r.context.platform)->restore_focus();
            return OperationResult{true, "Opened " + r.screen_code + "."};
        };
        ops.execute_print_form = [script_ptr](const PrintFormRequest&, const adapters::AdapterRegistry&,
                                              const server::routes::OperationTools& tools) {
            tools.set_detail("Opening View/Print");
            script_ptr->perform("op.print_form");
            return PrintFormResult{true, "Form 1040 uploaded.", ""};
        };
        ops.execute_write_notes = [script_ptr](const WriteNotesRequest& r, const adapters::AdapterRegistry&,
                                               const server::routes::OperationTools& tools) {
            script_ptr->perform("op.write_notes");
            WriteNotesResult out;
            out.success = !tools.cancel_requested();
            if (out.success) {
                for (const auto& n : r.notes) out.written_note_ids.push_back(n.note_id);
            }
            return out;
        };
        // Answers at once as a time-out would, while its worker thread goes on holding Drake.
        ops.execute_capture_1040 = [script_ptr](const Capture1040Request&, const adapters::AdapterRegistry&,
                                                const server::routes::OperationTools& tools) {
            const auto started = lumenook::common::start_detached_thread(
                [script_ptr, share = tools.keep_hold()] { script_ptr->perform("op.capture_worker"); });
            if (!started)
                throw std::runtime_error("the capture's worker could not start: " + started.error());
            Capture1040Result out;
            out.reason = "capture_failed";
            out.message = "Drake did not finish the capture in time.";
            return out;
        };
        ops.documents_sync = [documents](const DocumentsSyncRequest& r, const adapters::AdapterRegistry& reg,
                                         const server::routes::OperationTools&) {
            return documents(reg, r.platform)->sync_client(r);
        };
        ops.documents_accounts_list = [documents](const DocumentsPlatformRequest& r,
                                                  const adapters::AdapterRegistry& reg,
                                                  const server::routes::OperationTools&) {
            return documents(reg, r.platform)->read_portal_accounts();
        };
        ops.documents_close = [documents](const DocumentsPlatformRequest& r, const adapters::AdapterRegistry& reg,
                                          const server::routes::OperationTools&) {
            return documents(reg, r.platform)->close_documents();
        };
        ops.documents_portals_sign_in = [documents](const DocumentsPlatformRequest& r,
                                                    const adapters::AdapterRegistry& reg,
                                                    const server::routes::OperationTools&) {
            return documents(reg, r.platform)->open_portals_sign_in();
        };
        return ops;
    }
};

}  // namespace lumenook_desktop::test_support

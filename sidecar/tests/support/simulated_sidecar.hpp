#pragma once
// The real lumenook-sidecar in its simulated mode: started on a scenario file of the simulated desktop
// (LUMENOOK_SIMULATED_DESKTOP), on a free loopback port with a token of its own, its error stream in a
// file of the scratch folder, and ended by pid. Integration tests drive it over HTTP as the host does.
//
//   SimulatedSidecar sidecar(SimulatedSidecar::scenario("readiness_main_window.json"), scratch);
//   ASSERT_TRUE(sidecar.listening()) << sidecar.process().error_stream();
//   auto reply = sidecar.post("/preflight", {{"platform", "drake_desktop"}});
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "sidecar_process.hpp"

namespace lumenook_desktop::test_support {

class SimulatedSidecar {
public:
    static constexpr const char* TOKEN = "simulated-sidecar-token";

    // A scenario file shipped with the simulator.
    static std::filesystem::path scenario(const std::string& name) {
        return std::filesystem::path(LUMENOOK_SCENARIO_DIR) / name;
    }

    // Starts the sidecar on `scenario`, with `extra_env` beside the variables it needs, and waits until
    // it listens (or has ended).
    SimulatedSidecar(const std::filesystem::path& scenario, const std::filesystem::path& scratch,
                     std::map<std::string, std::string> extra_env = {}, const SidecarLaunch& launch = {}) {
        extra_env["SIDECAR_TOKEN"] = TOKEN;
        extra_env["SIDECAR_PORT"] = "0";
        extra_env["LUMENOOK_SIMULATED_DESKTOP"] = scenario.string();
        extra_env.try_emplace("SIDECAR_LOG_LEVEL", "info");
        process_ = std::make_unique<SidecarProcess>(extra_env, scratch / (scenario.stem().string() + ".stderr.txt"),
                                                    launch);
        port_ = process_->wait_listening();
        if (port_) {
            client_ = std::make_unique<httplib::Client>("127.0.0.1", *port_);
            client_->set_read_timeout(30, 0);
            client_->set_default_headers({{"Authorization", std::string("Bearer ") + TOKEN}});
        }
    }

    bool listening() const { return port_.has_value(); }
    int port() const { return port_.value_or(0); }
    SidecarProcess& process() { return *process_; }

    httplib::Result get(const std::string& path) { return client_->Get(path); }
    httplib::Result post(const std::string& path, const nlohmann::json& body) {
        return client_->Post(path, body.dump(), "application/json");
    }

private:
    std::unique_ptr<SidecarProcess> process_;
    std::optional<int> port_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace lumenook_desktop::test_support

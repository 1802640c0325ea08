#pragma once
// A QuikPass run through real processes: lumenook-sidecar in its simulated mode on a scenario (the
// demo's unless told, changed by the test when it needs to), the stand-in back end serving a sample run, /run
// posted as the host posts it. What Drake stored and the gestures the run made are read back from the
// simulated desktop's report, which the sidecar rewrites after each saved record and at exit.
//
//   QuikPassProcessRun t("refused", [](json& scenario, json& run) { ... });
//   t.start();
//   const auto status = t.wait_for({"completed", "failed"});
//   const auto report = t.report_after_exit();
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <common/clock.hpp>

#include "simulated_sidecar.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook_desktop::test_support {

inline nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// The stand-in back end's sample runs.
inline std::filesystem::path backend_samples() {
    return std::filesystem::path(LUMENOOK_SCENARIO_DIR).parent_path().parent_path() / "testing" / "fake_backend" /
           "samples";
}

// The states a run ends or waits in.
inline constexpr std::initializer_list<const char*> SETTLED_STATES = {"completed", "completed_with_errors", "failed",
                                                                      "cancelled", "paused"};

// The scenario (under simulator/scenarios/) and the sample run it is played with, and the sidecar
// program of the build to start (empty: lumenook-sidecar).
struct QuikPassSetup {
    std::string scenario_file = "quikpass_demo.json";
    std::string run_file = "quikpass_run.json";
    std::string program{};
};

struct QuikPassProcessRun {
    using Change = std::function<void(nlohmann::json& scenario, nlohmann::json& run)>;
    using Setup = QuikPassSetup;

    lumenook::testing::TempFolder scratch;  // the sidecar's working folder; goes after the sidecar has ended
    std::filesystem::path dir = scratch.path();
    nlohmann::json run;
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    std::unique_ptr<SimulatedSidecar> sidecar;

    // The scenario and run of `setup`, changed by `change`; the sidecar starts in `dir` as its working
    // folder.
    explicit QuikPassProcessRun(const std::string& name, const Change& change = {}, const Setup& setup = {})
        : scratch(scratch_folder(name)), run(read_json_file(backend_samples() / setup.run_file)) {
        nlohmann::json scenario = read_json_file(SimulatedSidecar::scenario(setup.scenario_file));
        if (change) change(scenario, run);
        std::ofstream(dir / "scenario.json") << scenario.dump();
        paths.add_run(lumenook::testing::sidecar_run_from_json(run));
        backend.start();
        sidecar = std::make_unique<SimulatedSidecar>(
            dir / "scenario.json", dir,
            std::map<std::string, std::string>{{"LUMENOOK_SIMULATED_CLOCK_SCALE", "10"},
                                               {"LUMENOOK_SIMULATED_DESKTOP_REPORT", (dir / "report.json").string()}},
            SidecarLaunch{.program = setup.program, .working_folder = dir});
    }
    ~QuikPassProcessRun() {
        if (sidecar) sidecar->process().terminate();
        backend.stop();
    }
    QuikPassProcessRun(const QuikPassProcessRun&) = delete;
    QuikPassProcessRun& operator=(const QuikPassProcessRun&) = delete;

    std::string run_id() const { return run.at("run_id"); }
    // Posts /run for the run (or another one added to `paths` under `run_id` with `token`).
    void start() { start(run_id(), run.at("token")); }
    void start(const std::string& id, const std::string& token) {
        const nlohmann::json body = {{"run_id", id},
                                     {"client_id", run.at("client_id")},
                                     {"tax_year", 2025},
                                     {"platform", "drake_desktop"},
                                     {"schema_version", "1"},
                                     {"automation_token", token},
                                     {"backend_base_url", backend.base_url()}};
        const auto reply = sidecar->post("/run", body);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }
    // Polls /status until the run reaches one of `states`, at most 60 s (a loaded machine).
    nlohmann::json wait_for(std::initializer_list<const char*> states = SETTLED_STATES) {
        lumenook::common::RealClock clock;
        nlohmann::json status;
        for (int i = 0; i < 1200; ++i) {
            const auto reply = sidecar->get("/status");
            if (reply && reply->status == 200) {
                status = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
                for (const char* s : states)
                    if (status.is_object() && status.value("state", "") == s) return status;
            }
            clock.sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the run did not reach the expected state: " << status.dump();
        return status;
    }
    // The report once the sidecar has ended (it writes the last one at exit).
    nlohmann::json report_after_exit() {
        EXPECT_EQ(sidecar->process().terminate(), 0);
        return read_json_file(dir / "report.json");
    }
    std::string log() { return sidecar->process().error_stream(); }
};

inline std::map<std::string, std::string> values_of(const nlohmann::json& record) { return record.at("values"); }

// The report's events of one kind.
inline std::vector<nlohmann::json> events_of_kind(const nlohmann::json& report, const std::string& kind) {
    std::vector<nlohmann::json> out;
    for (const auto& e : report.at("events"))
        if (e.value("kind", "") == kind) out.push_back(e);
    return out;
}

// A control of the scenario's screen `nav_aid`.
inline nlohmann::json& scenario_control(nlohmann::json& scenario, const std::string& nav_aid, const std::string& auto_id) {
    for (auto& screen : scenario["drake"]["return"]["screens"])
        if (screen.value("nav_aid", "") == nav_aid)
            for (auto& control : screen["controls"])
                if (control.value("auto_id", "") == auto_id) return control;
    throw std::out_of_range("no control " + auto_id + " on " + nav_aid);
}

}  // namespace lumenook_desktop::test_support

// The real lumenook-sidecar on the simulated desktop: /preflight answers each readiness scenario
// exactly, /health says UI Automation is there, a scenario that cannot be loaded stops the start, and a
// sidecar with no desktop at all answers the readiness route rather than refusing it.
#include <fstream>

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/server/models.hpp"
#include "../support/readiness_cases.hpp"
#include "../support/simulated_sidecar.hpp"

namespace fs = std::filesystem;
using lumenook_desktop::test_support::readiness_cases;
using lumenook_desktop::test_support::scratch_folder;
using lumenook_desktop::test_support::SidecarProcess;
using lumenook_desktop::test_support::SimulatedSidecar;
namespace models = lumenook_desktop::server::models;

namespace {

TEST(SimulatedMode, PreflightAnswersEachReadinessScenarioExactly) {
    const auto scratch = scratch_folder("preflight");
    const auto& dir = scratch.path();
    for (const auto& c : readiness_cases()) {
        SimulatedSidecar sidecar(SimulatedSidecar::scenario(c.scenario), dir);
        ASSERT_TRUE(sidecar.listening()) << c.scenario << ": " << sidecar.process().error_stream();
        const auto reply = sidecar.post("/preflight", {{"platform", "drake_desktop"}});
        ASSERT_TRUE(reply) << c.scenario;
        EXPECT_EQ(reply->status, 200) << c.scenario;
        EXPECT_EQ(reply->body, models::to_json(c.expected).dump()) << c.scenario;
        const auto health = sidecar.get("/health");
        ASSERT_TRUE(health);
        EXPECT_NE(health->body.find(R"("uia_available":true)"), std::string::npos) << health->body;
        EXPECT_EQ(sidecar.process().terminate(), 0) << c.scenario;
        const auto log = sidecar.process().error_stream();
        EXPECT_NE(log.find("Simulated desktop: scenario "), std::string::npos) << log;
        EXPECT_EQ(log.find("123-45"), std::string::npos) << log;  // the client's SSN never reaches the log
    }
}

TEST(SimulatedMode, AScenarioThatCannotBeLoadedStopsTheStart) {
    const auto scratch = scratch_folder("bad");
    const auto& dir = scratch.path();
    {
        SimulatedSidecar missing(dir / "nowhere.json", dir);
        EXPECT_FALSE(missing.listening());
        EXPECT_EQ(missing.process().wait_exit(), 1);
        EXPECT_NE(missing.process().error_stream().find("ERROR LUMENOOK_SIMULATED_DESKTOP: cannot read scenario"),
                  std::string::npos)
            << missing.process().error_stream();
    }
    {
        std::ofstream(dir / "bad.json") << R"({"clock_scale": 0})";
        SimulatedSidecar zero(dir / "bad.json", dir);
        EXPECT_EQ(zero.process().wait_exit(), 1);
        EXPECT_NE(zero.process().error_stream().find("clock_scale must be a positive number"), std::string::npos);
    }
}

TEST(SimulatedMode, WithNoDesktopAtAllTheReadinessRouteSaysAutomationIsWindowsOnly) {
    const auto scratch = scratch_folder("none");
    const auto& dir = scratch.path();
    SidecarProcess process({{"SIDECAR_TOKEN", "t0ken"}, {"SIDECAR_PORT", "0"}}, dir / "stderr.txt");
    const auto port = process.wait_listening();
    ASSERT_TRUE(port) << process.error_stream();
    httplib::Client client("127.0.0.1", *port);
    client.set_default_headers({{"Authorization", "Bearer t0ken"}});
    const auto reply = client.Post("/preflight", R"({"platform":"drake_desktop"})", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body,
              models::to_json(models::PreflightResponse{false, false, false, lumenook_desktop::automation::drake::MSG_NOT_WINDOWS})
                  .dump());
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_NE(health->body.find(R"("uia_available":false)"), std::string::npos);
    EXPECT_EQ(process.terminate(), 0);
}

}  // namespace

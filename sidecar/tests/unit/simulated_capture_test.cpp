// Run frames in the simulated mode: a scenario's screen shows Drake's windows, and a locked desktop
// gives no frame.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/server/capture_screen.hpp"
#include "../support/frame_checks.hpp"
#include "simulator/scenario.hpp"

namespace simulated_capture_test {

namespace capture = lumenook_desktop::server::capture;
namespace sim = lumenook::simulator;

TEST(SimulatedCapture, AScenarioScreenShowsDrakesWindowsUntilTheDesktopLocks) {
    const auto document = nlohmann::json::parse(R"({"drake": {"running": true, "return": {"client": "DOE, JANE"}}})");
    auto scenario = sim::load_scenario(document, std::make_shared<lumenook::common::ManualClock>());
    ASSERT_TRUE(scenario) << scenario.error().message;
    const capture::ScreenSeams seams{scenario->desktop->win32(), scenario->screen};
    const auto pattern = std::string(lumenook_desktop::automation::drake::connection::DRAKE_TITLE_PATTERN);

    const auto grab = capture::grab_screen(seams, scenario->drake->pid(), pattern);
    EXPECT_FALSE(grab.skip_reason) << *grab.skip_reason;
    EXPECT_EQ(lumenook_desktop::test_support::jpeg_size(grab.jpeg), std::make_pair(1280, 720));

    scenario->system->update([](sim::SystemModel& m) { m.desktop_locked = true; });
    EXPECT_EQ(capture::grab_screen(seams, scenario->drake->pid(), pattern).skip_reason, "capture_failed");
}

}  // namespace simulated_capture_test

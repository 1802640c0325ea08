#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/scenario.hpp"
#include "simulator/system.hpp"

namespace simulated_system_test {

namespace sim = lumenook::simulator;
namespace s = platform::sys;
namespace w = platform::win32;

std::array<std::uint8_t, 3> pixel(const platform::screen_capture::Image& image, int x, int y) {
    const auto* p = image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

// The screen shows the windows as PrintWindow paints them, frontmost on top, and nothing while locked.
TEST(SimulatedScreen, GrabsShowTheVisibleWindowsBackToFront) {
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    auto desktop = sim::Desktop::create(clock);
    auto system = std::make_shared<sim::SimulatedSystem>();
    sim::SimulatedScreen screen(desktop, system);
    auto back = desktop->add(nullptr, sim::Node{.name = "back", .is_window = true, .rect = {0, 0, 100, 100},
                                                 .background = w::RGB(10, 20, 30)});
    desktop->add(back, sim::Node{.automation_id = "box", .rect = {10, 10, 20, 20}, .fill = w::RGB(200, 0, 0)});
    desktop->add(nullptr, sim::Node{.name = "front", .is_window = true, .rect = {50, 50, 150, 150},
                                    .background = w::RGB(0, 0, 250)});
    desktop->add(nullptr, sim::Node{.name = "hidden", .is_window = true, .visible = false, .rect = {0, 0, 200, 200},
                                    .background = w::RGB(1, 1, 1)});

    EXPECT_EQ(screen.MonitorRectFromWindow(back->hwnd, 2), (w::Rect{0, 0, 1920, 1080}));
    EXPECT_FALSE(screen.MonitorRectFromWindow(0x7777, 2));
    const auto image = screen.GrabScreenRect({0, 0, 200, 200});
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 5, 5), (std::array<std::uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(pixel(*image, 15, 15), (std::array<std::uint8_t, 3>{200, 0, 0}));
    EXPECT_EQ(pixel(*image, 60, 60), (std::array<std::uint8_t, 3>{0, 0, 250}));
    EXPECT_EQ(pixel(*image, 180, 180), (std::array<std::uint8_t, 3>{0, 0, 0}));

    system->update([](sim::SystemModel& m) { m.desktop_locked = true; });
    EXPECT_FALSE(screen.GrabScreenRect({0, 0, 200, 200}));
    EXPECT_FALSE(system->OpenInputDesktop(0, false, 1));
}

TEST(SimulatedSystem, HandlesAndFilesBehaveAsWindowsDoes) {
    sim::SimulatedSystem system(sim::default_system(4242));
    const auto process = system.OpenProcess(s::PROCESS_QUERY_LIMITED_INFORMATION, false, 4242);
    ASSERT_TRUE(process);
    EXPECT_EQ(system.QueryFullProcessImageNameW(*process, 1024).value(), "C:\\Drake25\\DRAKE25.exe");
    EXPECT_EQ(system.QueryFullProcessImageNameW(*process, 5).error(), 122u);
    EXPECT_TRUE(system.CloseHandle(*process));
    EXPECT_EQ(system.QueryFullProcessImageNameW(*process, 1024).error(), s::ERROR_INVALID_HANDLE);
    EXPECT_EQ(system.OpenProcess(0, false, 1).error(), s::ERROR_INVALID_PARAMETER);

    EXPECT_EQ(system.CreateNewFile("C:\\nowhere\\f").error(), s::ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(system.CreateDirectoryTree("c:/users/preparer/AppData/Local/Lumenook Desktop/"));
    EXPECT_TRUE(system.PathExists("C:\\Users\\Preparer\\AppData\\Local\\LUMENOOK DESKTOP"));
    EXPECT_TRUE(system.CreateNewFile("C:\\Users\\preparer\\AppData\\Local\\Lumenook Desktop\\probe"));
    EXPECT_EQ(system.CreateNewFile("C:\\Users\\preparer\\AppData\\Local\\Lumenook Desktop\\PROBE").error(), s::ERROR_FILE_EXISTS);
    EXPECT_TRUE(system.DeleteFileW("C:\\Users\\preparer\\AppData\\Local\\Lumenook Desktop\\probe"));
    EXPECT_EQ(system.DeleteFileW("C:\\Users\\preparer\\AppData\\Local\\Lumenook Desktop\\probe").error(), s::ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(system.ExpandEnvironmentStringsW("%userprofile%\\Desktop %NOPE% 100%"), "C:\\Users\\preparer\\Desktop %NOPE% 100%");
    EXPECT_EQ(system.WNetGetConnectionW("C:", 1024).error(), s::ERROR_NOT_CONNECTED);
}

// A scenario's "system" member changes the default workstation; a malformed one refuses the scenario.
TEST(SimulatedSystem, AScenarioDescribesTheMachine) {
    const auto document = nlohmann::json::parse(R"({
        "drake": {"running": true},
        "system": {"dpi_fails": true, "desktop_locked": true, "unset": ["LOCALAPPDATA"],
                   "drives": [{"letter": "C"}, {"letter": "Z", "type": "network"}],
                   "drake_image": "Z:\\Drake25\\DRAKE25.exe"}})");
    auto scenario = sim::load_scenario(document, std::make_shared<lumenook::common::ManualClock>());
    ASSERT_TRUE(scenario) << scenario.error().message;
    ASSERT_TRUE(scenario->system && scenario->screen);
    auto& system = *scenario->system;
    EXPECT_EQ(system.GetDpiForSystem().error(), s::ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(system.OpenInputDesktop(0, false, 1));
    EXPECT_FALSE(system.GetEnvironmentVariableW("LOCALAPPDATA"));
    EXPECT_EQ(system.GetLogicalDrives(), (1u << 2) | (1u << 25));
    EXPECT_EQ(system.WNetGetConnectionW("Z:", 1024).error(), s::ERROR_CONNECTION_UNAVAIL);
    EXPECT_TRUE(system.ProcessIdToSessionId(scenario->drake->pid()));

    auto bad = document;
    bad["system"]["drives"] = nlohmann::json::array({{{"letter", "Q"}, {"type", "floppy"}}});
    EXPECT_FALSE(sim::load_scenario(bad, std::make_shared<lumenook::common::ManualClock>()));
}

}  // namespace simulated_system_test

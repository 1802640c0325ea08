// The program as built by default carries no fault switch: an arming file changes nothing.
#include <filesystem>
#include <fstream>

#include <testing/temp_folder.hpp>

#include "lumenook_desktop/automation/drake/fault_injection.hpp"
#include "simulated_drake.hpp"

namespace fault_switch_default_test {

using namespace sidecar_test;
namespace fi = drake::fault_injection;
namespace fs = std::filesystem;

TEST(FaultSwitchDefault, TheArmingFileIsNeverRead) {
    EXPECT_FALSE(fi::built_in());
    const lumenook::testing::TempFolder folder("lumenook-fault-default");
    const auto& root = folder.path();
    fs::create_directories(root / "logs");
    std::ofstream(root / fi::ARMING_FILE) << R"({"form": "W2"})";
    EXPECT_FALSE(fi::read_arming(root / fi::ARMING_FILE));

    SimulatedDrake s;
    const auto menu = s.element(s.drake.open_return("DOE, JANE"));
    fi::FaultSwitch faults(root);
    faults.begin_form("W2");
    EXPECT_FALSE(faults.armed());
    for (int read = 0; read < 3; ++read) EXPECT_EQ(faults.pass(menu)->raw, menu.raw);
}

}  // namespace fault_switch_default_test

// The fault switch as a build configured with LUMENOOK_FAULT_INJECTION carries it.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "lumenook_desktop/automation/drake/fault_injection.hpp"
#include "../unit/simulated_drake.hpp"

namespace fault_switch_test {

using namespace sidecar_test;
namespace fi = drake::fault_injection;
namespace fs = std::filesystem;

// A working folder of its own, with logs/ holding the arming file when one is written.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("lumenook-fault-switch-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    Folder() { fs::create_directories(root / "logs"); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void arm(const std::string& text) const { std::ofstream(root / fi::ARMING_FILE) << text; }
    void disarm() const { fs::remove(root / fi::ARMING_FILE); }
};

bool alive(const drake::MaybeElement& element) {
    try {
        element->raw->CurrentAutomationId();
        return true;
    } catch (const platform::uia::ComError& e) {
        EXPECT_EQ(e.hresult(), platform::uia::UIA_E_ELEMENTNOTAVAILABLE);
        return false;
    }
}

TEST(FaultSwitchBuilt, TheArmingFileIsReadStrictly) {
    EXPECT_TRUE(fi::built_in());
    Folder folder;
    const auto file = folder.root / fi::ARMING_FILE;
    struct Case {
        const char* text;
        std::optional<fi::Arming> expected;
    };
    const Case cases[] = {
        {R"({"form": "W2", "after_menu_reads": 3, "persist": true})", fi::Arming{"W2", 3, true}},
        {R"({"form": "1099R"})", fi::Arming{"1099R", 0, false}},
        {R"({"form": ""})", std::nullopt},
        {R"({"after_menu_reads": 1})", std::nullopt},
        {R"({"form": "W2", "after_menu_reads": -1})", std::nullopt},
        {R"({"form": "W2", "after_menu_reads": 1.5})", std::nullopt},
        {R"({"form": "W2", "persist": "yes"})", std::nullopt},
        {R"(["W2"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        folder.arm(c.text);
        const auto got = fi::read_arming(file);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->form, c.expected->form);
        EXPECT_EQ(got->after_menu_reads, c.expected->after_menu_reads);
        EXPECT_EQ(got->persist, c.expected->persist);
    }
    folder.disarm();
    EXPECT_FALSE(fi::read_arming(file));
}

// Armed for W2 after one read: the first read passes, then the held reference is dead for every read
// of it; a relinked reference lives, unless the arming persists.
TEST(FaultSwitchBuilt, TheMenuReferenceDiesWhenDueAndARelinkedOneLivesUnlessPersistent) {
    for (const bool persist : {false, true}) {
        SimulatedDrake s;
        const auto menu_node = s.drake.open_return("DOE, JANE");
        Folder folder;
        folder.arm(std::string(R"({"form": "W2", "after_menu_reads": 1, "persist": )") + (persist ? "true" : "false") + "}");
        fi::FaultSwitch faults(folder.root);
        LogCapture logs;

        const auto held = s.element(menu_node);
        faults.begin_form("1");
        EXPECT_FALSE(faults.armed());
        EXPECT_TRUE(alive(faults.pass(held)));
        EXPECT_TRUE(alive(faults.pass(held)));

        faults.begin_form("w2");
        EXPECT_TRUE(faults.armed());
        EXPECT_TRUE(alive(faults.pass(held)));
        EXPECT_FALSE(alive(faults.pass(held)));
        EXPECT_FALSE(alive(faults.pass(held)));
        const auto relinked = s.element(menu_node);
        EXPECT_EQ(alive(faults.pass(relinked)), !persist) << persist;
        EXPECT_FALSE(faults.pass(std::nullopt));
        EXPECT_GE(count_of(logs.take(), "WARNING fault_injection: killed the Data Entry menu reference (form w2)"), 1);

        // A new form starts afresh; without the file the switch is disarmed.
        folder.disarm();
        faults.begin_form("W2");
        EXPECT_FALSE(faults.armed());
        EXPECT_TRUE(alive(faults.pass(held)));
    }
}

}  // namespace fault_switch_test

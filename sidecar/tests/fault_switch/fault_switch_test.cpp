// The fault switch as a build configured with LUMENOOK_FAULT_INJECTION carries it.
#include <filesystem>
#include <fstream>

#include <testing/temp_folder.hpp>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/fault_injection.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "../unit/simulated_drake.hpp"

namespace fault_switch_test {

using namespace sidecar_test;
namespace fi = drake::fault_injection;
namespace fs = std::filesystem;

// A working folder of its own, with logs/ holding the arming file when one is written.
struct Folder {
    lumenook::testing::TempFolder temp{"lumenook-fault-switch"};
    fs::path root = temp.path();
    Folder() { fs::create_directories(root / "logs"); }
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

// The switch as the adapter wires it: the menu read through it, the session's relink as the answer to
// a dead menu, a form under the relink net. One relink and the form completes; with `persist` the
// relinked menu dies too and the form ends lost and not retryable.
TEST(FaultSwitchBuilt, AKilledMenuCostsOneRelinkUnlessItPersists) {
    for (const bool persist : {false, true}) {
        SteppedDrake s;  // the relink connects through a guarded call on a thread of its own
        s.drake.open_return("DOE, JANE", {}, {sim::drake_tax::ScreenModel{.nav_aid = "btnW2", .tabs = {"W2"}}});
        s.drake.open_screen("btnW2");
        Folder folder;
        folder.arm(std::string(R"({"form": "W2", "persist": )") + (persist ? "true" : "false") + "}");
        auto faults = std::make_shared<fi::FaultSwitch>(folder.root);
        auto session = std::make_shared<drake::DrakeSession>(s.seams);
        ASSERT_TRUE(session->reresolve_menu());
        drake::FormRunContext context;
        context.desktop = s.seams;
        context.menu = [faults, session] { return faults->pass(session->menu()); };
        context.relink = [session] { return session->reresolve_menu(); };

        faults->begin_form("W2");
        int runs = 0;
        const auto result = drake::form_with_relink(
            context,
            [&] {
                ++runs;
                drake::FormResult done;
                if (!drake::connection::close_all_forms(*s.seams, context.menu()).closed) done.add_error("screens left open");
                return done;
            },
            "form W2");
        EXPECT_EQ(runs, 2) << persist;
        if (persist) {
            EXPECT_EQ(result.errors, std::vector<std::string>{drake::connection::MSG_DRAKE_REFERENCE_LOST});
            EXPECT_FALSE(result.retryable);
        } else {
            EXPECT_TRUE(result.errors.empty()) << result.errors.front();
            EXPECT_TRUE(drake::connection::list_tax_windows(session->menu()).empty());
        }
    }
}

}  // namespace fault_switch_test

#include "lumenook_desktop/automation/drake/detection.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace detection = drake::detection;
using sim::drake_tax::ScreenModel;

// A tax screen with the given in-form tabs; `extra_tabs` adds a second tab control without the
// preferred AutomationId.
sim::NodePtr open_screen(SimulatedDrake& s, const std::vector<std::string>& tabs,
                         const std::vector<std::string>& extra_tabs = {}, const std::string& extra_aid = "otherTabs") {
    s.drake.open_return("DOE, JANE", {}, {ScreenModel{.nav_aid = "btnScreen1", .tabs = tabs}});
    auto screen = s.drake.open_screen("btnScreen1");
    if (!extra_tabs.empty()) {
        auto other = s.desktop->add(screen, {.automation_id = extra_aid, .control_type = "Tab",
                                             .pid = sim::drake_tax::DEFAULT_PID, .selection_container = true});
        for (const auto& name : extra_tabs)
            s.desktop->add(other, {.name = name, .control_type = "TabItem", .pid = sim::drake_tax::DEFAULT_PID,
                                   .selection_item = true, .selected = true});
    }
    return screen;
}

TEST(ScreenSignal, ReadsThePreferredTabControlAndSkipsWindowTitles) {
    struct Case {
        const char* what;
        std::vector<std::string> tax_tabs;
        std::vector<std::string> extra_tabs;
        std::string extra_aid;
        bool rename_tax_tab;  // the screen's tab control loses its preferred AutomationId
        std::optional<std::string> signal;
    };
    const std::vector<Case> cases = {
        {"preferred only", {"1 - Name and Address", "2 - Dependents"}, {"Other"}, "otherTabs", false,
         "1 - Name and Address"},
        {"no preferred: all, joined", {"1 - Name and Address"}, {"Wages"}, "otherTabs", true,
         "1 - Name and Address | Wages"},
        {"title masquerading as tab", {"DRAKE 2025 - Data Entry (DOE)"}, {"W2 - Wages"}, "otherTabs", true, "W2 - Wages"},
        {"nothing readable", {"drake 2025 - data entry"}, {}, "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        auto screen = open_screen(s, c.tax_tabs, c.extra_tabs, c.extra_aid);
        if (c.rename_tax_tab) s.desktop->find_by_auto_id("taxTabControl", screen)->automation_id = "innerTabs";
        EXPECT_EQ(detection::read_screen_signal(s.element(screen)), c.signal) << c.what;
    }
}

TEST(ScreenSignal, WalksTheTreeWhenTheNativeEnumerationIsUnavailable) {
    SimulatedDrake s;
    auto screen = open_screen(s, {"1 - Name and Address"});
    s.desktop->set_faults({.find_all_unavailable = true});
    LogCapture capture;
    EXPECT_EQ(detection::read_screen_signal(s.element(screen)), "1 - Name and Address");
    EXPECT_NE(capture.take().find("WARNING _find_tab_wrappers: found 1 tab control(s) only by walking the tree"),
              std::string::npos);
}

TEST(ScreenSignal, VerifyStripsTheFormCodeOnTheReadSideOnly) {
    struct Case {
        std::string tab;
        std::string expected;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"  1 - Name and Address  ", "name and address", true},
        {"1 - Name and Address", "1 - NAME AND ADDRESS", true},
        {"Name and Address", "1 - Name and Address", false},
        {"K1P - Partner", "partner", true},
        {"ABCDEFGHI - Partner", "partner", false},  // nine characters are no form code
        {"1 - Name and Address", "Dependents", false},
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        auto screen = open_screen(s, {c.tab});
        const auto [matches, detected] = detection::verify_signal(s.element(screen), c.expected);
        EXPECT_EQ(matches, c.matches) << c.tab << " vs " << c.expected;
        EXPECT_EQ(detected, c.tab);
    }
    SimulatedDrake s;
    EXPECT_EQ(detection::verify_signal(std::nullopt, "x"), (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
}

TEST(ScreenSignal, LookupKeys) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(detection::signal_lookup_keys("1 - Name and Address"), (Keys{"1 - name and address", "name and address"}));
    EXPECT_EQ(detection::signal_lookup_keys(" Name and Address "), (Keys{"name and address"}));
    EXPECT_EQ(detection::signal_lookup_keys("   "), Keys{});
    EXPECT_EQ(detection::signal_lookup_keys(std::nullopt), Keys{});
    EXPECT_EQ(detection::signal_lookup_keys("ABCDEFGHI - X"), (Keys{"abcdefghi - x"}));
    EXPECT_EQ(detection::signal_lookup_keys("W2/3 -  Wages"), (Keys{"w2/3 -  wages", "wages"}));
}

}  // namespace

// What the simulated Drake saves when its screens close, read back as records.
#include <gtest/gtest.h>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace dt = lumenook::simulator::drake_tax;
namespace uia = platform::uia;
namespace w = platform::win32;
using lumenook::common::ManualClock;

struct Screens {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    dt::DrakeTax drake{desktop};
    std::shared_ptr<w::Api> win32 = desktop->win32();
    Screens() {
        clock->set_auto_advance(true);
        drake.open_return("DOE, JANE", {},
                          {{.nav_aid = "btnW2",
                            .tabs = {"W2", "Extra"},
                            .tab_aids = {"TAB_W2_0", "TAB_W2_1"},
                            .controls = {{.auto_id = "txtWages", .format = dt::Format::WholeDollars},
                                         {.auto_id = "txtNote", .tab = "Extra"}}},
                           {.nav_aid = "btnEmpty"}});
    }
    void type(const sim::NodePtr& screen, const std::string& aid, const std::string& text) {
        auto control = desktop->element_for(desktop->find_by_auto_id(aid, screen));
        uia::pattern_as<uia::LegacyIAccessiblePattern>(*control)->Select(uia::SELFLAG_TAKEFOCUS);
        for (const char c : text) win32->PostMessageW(screen->hwnd, w::WM_CHAR, static_cast<w::WPARAM>(c), 0);
    }
    void escape(const sim::NodePtr& screen) { win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_ESCAPE, 0); }
};

TEST(DrakeRecords, ClosingAScreenSavesItsFrontTabAsDrakeFormatsIt) {
    Screens s;
    auto first = s.drake.open_screen("btnW2");
    s.type(first, "txtWages", "2068.50");
    s.type(first, "txtNote", "kept out");
    s.escape(first);
    EXPECT_TRUE(first->dead);
    // The second visit closes with the other tab in front: only that tab is saved.
    auto second = s.drake.open_screen("btnW2");
    s.type(second, "txtNote", "the note");
    uia::pattern_as<uia::SelectionItemPattern>(*s.desktop->element_for(s.desktop->find_by_auto_id("TAB_W2_1", second)))
        ->Select();
    s.win32->PostMessageW(second->hwnd, w::WM_CLOSE, 0, 0);
    const auto records = s.drake.records("btnW2");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (dt::SavedRecord{.tab = "W2", .values = {{"txtWages", "2069"}}}));
    EXPECT_EQ(records[1], (dt::SavedRecord{.tab = "Extra", .values = {{"txtNote", "the note"}}}));
}

TEST(DrakeRecords, AScreenWithoutControlsSavesNothing) {
    Screens s;
    s.escape(s.drake.open_screen("btnEmpty"));
    EXPECT_TRUE(s.drake.records("btnEmpty").empty());
    EXPECT_TRUE(s.drake.records("btnUnknown").empty());
}

}  // namespace

// ESC on a screen with an empty required field raises the e-file prompt: OK stays on the screen,
// Cancel (pressed or a posted IDCANCEL) leaves it and keeps what was typed; WM_CLOSE asks nothing.
TEST(DrakeRecords, ClosingWithAnEmptyRequiredFieldAsksAndCancelLeavesWithTheTypedValues) {
    struct Case {
        const char* name;
        bool fill_required;
        int answer;  // 0: none, IDOK or IDCANCEL posted to the prompt
        bool closed;
    };
    for (const auto& c : {Case{"filled", true, 0, true}, Case{"ok stays", false, w::IDOK, false},
                          Case{"cancel leaves", false, w::IDCANCEL, true}}) {
        std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
        clock->set_auto_advance(true);
        auto desktop = sim::Desktop::create(clock);
        dt::DrakeTax drake{desktop};
        drake.open_return("DOE, JANE", {},
                          {{.nav_aid = "btnDep",
                            .tabs = {"Dependents"},
                            .controls = {{.auto_id = "txtFirst"}, {.auto_id = "txtDob", .required = true}}}});
        int saved = 0;
        drake.set_record_observer([&] { ++saved; });
        auto win32 = desktop->win32();
        auto screen = drake.open_screen("btnDep");
        const auto type = [&](const std::string& aid, const std::string& text) {
            auto control = desktop->element_for(desktop->find_by_auto_id(aid, screen));
            uia::pattern_as<uia::LegacyIAccessiblePattern>(*control)->Select(uia::SELFLAG_TAKEFOCUS);
            for (const char ch : text) win32->PostMessageW(screen->hwnd, w::WM_CHAR, static_cast<w::WPARAM>(ch), 0);
        };
        type("txtFirst", "ANN");
        if (c.fill_required) type("txtDob", "08112017");
        win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_ESCAPE, 0);
        const auto prompt = desktop->find([](const sim::Node& n) { return n.class_name == "#32770"; });
        EXPECT_EQ(prompt != nullptr, !c.fill_required) << c.name;
        if (prompt) {
            // While it asks, the screen takes neither ESC nor WM_CLOSE.
            win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, w::VK_ESCAPE, 0);
            win32->PostMessageW(screen->hwnd, w::WM_CLOSE, 0, 0);
            EXPECT_FALSE(screen->dead) << c.name;
            win32->PostMessageW(prompt->hwnd, w::WM_COMMAND, static_cast<w::WPARAM>(c.answer), 0);
        }
        EXPECT_EQ(screen->dead, c.closed) << c.name;
        EXPECT_EQ(saved, c.closed ? 1 : 0) << c.name;
        if (c.closed) {
            EXPECT_EQ(drake.records("btnDep").back().values.at("txtFirst"), "ANN") << c.name;
        } else {
            win32->PostMessageW(screen->hwnd, w::WM_CLOSE, 0, 0);  // no prompt for WM_CLOSE
            EXPECT_TRUE(screen->dead) << c.name;
        }
    }
}

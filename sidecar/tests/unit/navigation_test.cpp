#include "lumenook_desktop/automation/drake/navigation.hpp"

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/menu_tabs.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace nav = drake::navigation;
namespace surface = drake::surface;
namespace lc = lumenook_desktop::contracts;
using sim::drake_tax::ScreenModel;
using Kind = surface::DrakeSurfaceKind;

// A return with two menu tabs: W-2 on the first, a dependent screen on "NEWTAB_PER_7", a screen that
// already holds records (its button raises the picker) and a button that opens nothing.
struct Menu {
    SimulatedDrake s;
    drake::Element menu;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;
    explicit Menu(bool picker_hidden = false, bool tab_select_fails = false)
        : menu(s.element(s.drake.open_return("DOE, JANE",
                                             {{"NEWTAB_PER_0", "General"},
                                              {"NEWTAB_PER_7", "Dependents", tab_select_fails}},
                                             {ScreenModel{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}},
                                              ScreenModel{.nav_aid = "btn2", .tab_aid = "NEWTAB_PER_7", .tabs = {"Dependents"}},
                                              ScreenModel{.nav_aid = "btn4562", .button_name = "4562", .tabs = {"Depreciation"},
                                                          .existing_records = 2, .picker_hidden_from_win32 = picker_hidden},
                                              ScreenModel{.nav_aid = "btnDead", .opens_nothing = true}},
                                             "123-45-6789"))) {
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    lc::DesktopLocator locator(const std::string& aid) const { return {.value = aid}; }
};

TEST(Navigation, ReachesAScreenOnAnotherMenuTabAndAnswersItsDetailForm) {
    Menu m;
    LogCapture logs;
    lc::DesktopScreen screen;
    screen.tab_aid = "NEWTAB_PER_7";
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btn2"), &screen);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.surface);
    EXPECT_EQ(result.surface->kind, Kind::DETAIL_FORM);
    EXPECT_EQ(drake::detection::read_screen_signal(result.surface->tax_screen), "Dependents");
    EXPECT_EQ(drake::menu_tabs::read_selected_menu_tab(m.menu), "NEWTAB_PER_7");
    const auto log = logs.take();
    EXPECT_NE(log.find("ensure_menu_tab: activating NEWTAB_PER_7 (was NEWTAB_PER_0)"), std::string::npos);
    EXPECT_NE(log.find("surface=detail_form"), std::string::npos);
    // The title carries the client: logged masked.
    EXPECT_EQ(log.find("DOE, JANE"), std::string::npos) << log;
    EXPECT_EQ(log.find("123-45"), std::string::npos) << log;
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

// A tab whose Select raises is clicked by a message posted to the menu's window at the tab's centre,
// never by a real click.
TEST(Navigation, ATabThatRefusesSelectIsClickedByAPostedMessage) {
    Menu m(/*picker_hidden=*/false, /*tab_select_fails=*/true);
    LogCapture logs;
    lc::DesktopScreen screen;
    screen.tab_aid = "NEWTAB_PER_7";
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btn2"), &screen);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.surface);
    EXPECT_EQ(result.surface->kind, Kind::DETAIL_FORM);
    EXPECT_EQ(drake::menu_tabs::read_selected_menu_tab(m.menu), "NEWTAB_PER_7");
    EXPECT_NE(logs.take().find("activate_menu_tab: selected NEWTAB_PER_7"), std::string::npos);
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Navigation, ASelectedTabIsNotSelectedAgainNorSettled) {
    Menu m;
    LogCapture logs;
    const auto start = m.s.clock->now();
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btnW2"));
    ASSERT_TRUE(result.ok) << result.error;
    // The first poll sees the screen: 0.1 s, no 0.8 s settle.
    EXPECT_LT(m.s.clock->seconds_since(start), drake::menu_tabs::TAB_SETTLE_SECONDS);
    const auto log = logs.take();
    EXPECT_NE(log.find("ensure_menu_tab: already on NEWTAB_PER_0"), std::string::npos);
    EXPECT_EQ(log.find("activate_menu_tab"), std::string::npos);
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Navigation, BadInputFailsBeforeAnyTabIsTouched) {
    Menu m;
    lc::DesktopLocator by_name{.type = "name", .value = "W2"};
    const auto wrong_type = nav::navigate_and_resolve(*m.s.seams, m.menu, by_name);
    EXPECT_EQ(wrong_type.error, "Unsupported nav locator type: name");
    const auto no_menu = nav::navigate_and_resolve(*m.s.seams, std::nullopt, m.locator("btnW2"));
    EXPECT_EQ(no_menu.error, "Menu window not available");
    lc::DesktopScreen screen;
    screen.tab_aid = "NEWTAB_PER_7";
    const auto missing = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btnNope"), &screen);
    EXPECT_EQ(missing.error, "Navigation control not found after activating tab NEWTAB_PER_7: btnNope");
    EXPECT_FALSE(missing.surface);
    EXPECT_EQ(drake::menu_tabs::ensure_menu_tab(*m.s.seams, m.menu, "NEWTAB_PER_9"),
              (drake::menu_tabs::TabAnswer{false, "Menu tab not found: NEWTAB_PER_9"}));
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Navigation, ADeadMenuRaisesTheStaleMenuError) {
    Menu m;
    m.s.desktop->remove(m.s.drake.data_entry_window());
    try {
        nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btnW2"));
        FAIL() << "expected StaleMenuError";
    } catch (const drake::StaleMenuError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "(menuTabControl lookup failed and menuScreenWindow is no longer a live element)"),
                  std::string::npos);
    }
}

TEST(Navigation, NothingRecognisableWithinEightSecondsAnswersTheUnknownSurface) {
    Menu m;
    const auto start = m.s.clock->now();
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btnDead"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "No recognizable surface opened after navigating to btnDead");
    ASSERT_TRUE(result.surface);
    EXPECT_EQ(result.surface->kind, Kind::UNKNOWN);
    EXPECT_GE(m.s.clock->seconds_since(start), surface::NAV_TIMEOUT);
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Navigation, AScreenWithRecordsLandsOnItsPicker) {
    Menu m;
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btn4562"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.surface->kind, Kind::EXISTING_FORMS_PICKER);
    EXPECT_EQ(result.surface->title, "Existing Forms List - 4562");
    EXPECT_FALSE(result.surface->tax_screen);
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Navigation, AnEarlierTaxScreenDoesNotEndTheWaitButStillClassifiesAfterIt) {
    Menu m;
    m.s.drake.open_screen("btnW2");
    const auto start = m.s.clock->now();
    const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator("btnDead"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.surface->kind, Kind::DETAIL_FORM);
    EXPECT_GE(m.s.clock->seconds_since(start), surface::NAV_TIMEOUT);
}

// A picker left up before the press (by an earlier run) is never the press's landing. Drake's picker
// is modal, so the press goes nowhere: whether the button opens nothing or would raise a picker of
// its own, the navigation lands nowhere rather than on the old picker.
TEST(Navigation, APickerUpBeforeThePressIsNotItsLanding) {
    for (const char* button : {"btnDead", "btn4562"}) {
        Menu m;
        m.s.drake.show_picker("4562");
        const auto result = nav::navigate_and_resolve(*m.s.seams, m.menu, m.locator(button));
        EXPECT_FALSE(result.ok) << button;
        ASSERT_TRUE(result.surface) << button;
        EXPECT_EQ(result.surface->kind, Kind::UNKNOWN) << button;
    }
}

// Closing the screens closes a picker left up as well, and first: a picker is modal in Drake.
TEST(Pickers, ClosingTheScreensClosesAPickerLeftUp) {
    Menu m;
    const auto screen = m.s.drake.open_screen("btnW2");
    const auto picker = m.s.drake.show_picker("4562");
    const auto closed = drake::connection::close_all_forms(*m.s.seams, m.menu);
    EXPECT_TRUE(closed.closed);
    EXPECT_TRUE(picker->dead);
    EXPECT_TRUE(screen->dead);
    EXPECT_FALSE(surface::find_existing_forms_picker(*m.s.seams, m.menu, surface::DEFAULT_PICKER_TITLE, false, true));
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Pickers, SixStackedPickersLoseFiveToEscape) {
    Menu m;
    for (int i = 0; i < 6; ++i) m.s.drake.show_picker("4562");
    EXPECT_EQ(surface::close_existing_forms_pickers(*m.s.seams, m.menu), 5);
    EXPECT_TRUE(surface::find_existing_forms_picker(*m.s.seams, m.menu, surface::DEFAULT_PICKER_TITLE, false, true));
    EXPECT_TRUE(sim::stayed_focus_free(*m.s.desktop, m.since, m.foreground));
}

TEST(Pickers, NoWindowTitledLikeThePickerCostsNoAutomationCall) {
    Menu m;
    LogCapture logs;
    m.s.desktop->reset_uia_calls();
    EXPECT_EQ(surface::close_existing_forms_pickers(*m.s.seams, m.menu), 0);
    EXPECT_FALSE(surface::find_existing_forms_picker(*m.s.seams, m.menu, surface::DEFAULT_PICKER_TITLE, false, true));
    EXPECT_EQ(m.s.desktop->uia_calls(), 0u);
    EXPECT_NE(logs.take().find("absent via win32_no_candidate"), std::string::npos);
}

TEST(Pickers, APickerMissingFromWin32IsFoundOnlyByTheUngatedSearch) {
    Menu m(/*picker_hidden=*/true);
    m.s.drake.show_picker("4562", /*hidden_from_win32=*/true);
    EXPECT_FALSE(surface::find_existing_forms_picker(*m.s.seams, m.menu, surface::DEFAULT_PICKER_TITLE, false, true));
    const auto found = surface::find_existing_forms_picker(*m.s.seams, m.menu);
    ASSERT_TRUE(found);
    EXPECT_EQ(m.s.node(found)->name, "Existing Forms List - 4562");
    // The final classification is ungated, so navigation still lands on it.
    const auto landed = surface::detect_surface(*m.s.seams, m.menu);
    EXPECT_EQ(landed.kind, Kind::EXISTING_FORMS_PICKER);
}

TEST(Surface, GridListNeedsTheGridAndItsDetailButton) {
    Menu m;
    auto screen_node = m.s.drake.open_screen("btnW2");
    m.s.desktop->add(screen_node, {.automation_id = "grdDependents", .control_type = "DataGrid"});
    lc::DesktopScreen screen;
    lc::DesktopRecordListConfig list;
    list.mode = "grid_detail";
    list.grid.value = "grdDependents";
    screen.record_list = list;
    EXPECT_EQ(surface::detect_surface(*m.s.seams, m.menu, &screen).kind, Kind::DETAIL_FORM);
    screen.record_list->detail_open = lc::DesktopLocator{.value = "ButtonItemDetail"};
    EXPECT_EQ(surface::detect_surface(*m.s.seams, m.menu, &screen).kind, Kind::DETAIL_FORM);
    m.s.desktop->add(screen_node, {.automation_id = "ButtonItemDetail", .control_type = "Button"});
    const auto grid = surface::detect_surface(*m.s.seams, m.menu, &screen);
    EXPECT_EQ(grid.kind, Kind::GRID_LIST);
    EXPECT_EQ(m.s.node(grid.tax_screen), screen_node);
}

TEST(Surface, InstanceCounterReadsRecordNOfM) {
    struct Case {
        std::string text;
        std::optional<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {{"Record 1 of 2", std::pair{1, 2}},
                                     {"RECORD 3 OF 4", std::pair{3, 4}},
                                     {"Record   2   of   5", std::pair{2, 5}},
                                     {"", std::nullopt},
                                     {"Record one of two", std::nullopt}};
    Menu m;
    auto screen_node = m.s.drake.open_screen("btnW2");
    auto counter = m.s.desktop->add(screen_node, {.automation_id = "txtInstance", .control_type = "Text"});
    for (const auto& c : cases) {
        counter->name = c.text;
        EXPECT_EQ(surface::read_instance_counter(m.s.element(screen_node)), c.expected) << c.text;
    }
    m.s.desktop->remove(counter);
    EXPECT_EQ(surface::read_instance_counter(m.s.element(screen_node)), std::nullopt);
}

}  // namespace

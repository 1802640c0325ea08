// Attaching to Drake and telling what it shows, on the simulated desktop with a virtual clock.
#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/finding.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace connection = drake::connection;
using connection::DrakeState;
using sim::drake_tax::DialogKind;

double seconds_of(const std::function<void()>& act, lumenook::common::Clock& clock) {
    const auto start = clock.now();
    act();
    return clock.seconds_since(start);
}

TEST(DrakeConnection, EachStateOfDrakeConnectsOrFailsWithItsSentence) {
    struct Case {
        std::string what;
        std::function<void(SteppedDrake&)> setup;
        bool ok;
        DrakeState state;
        std::string error;
        bool menu;
    };
    const std::vector<Case> cases = {
        {"not running", [](SteppedDrake&) {}, false, DrakeState::unrecognized, connection::MSG_DRAKE_NOT_OPEN, false},
        {"signed out", [](SteppedDrake& s) { s.drake.launch_signed_out(); }, false, DrakeState::unrecognized,
         connection::MSG_DRAKE_UNRECOGNIZED, false},
        {"main window", [](SteppedDrake& s) { s.drake.launch(); }, true, DrakeState::setup_available, "", false},
        {"main window hung",
         [](SteppedDrake& s) {
             s.drake.launch();
             s.drake.set_open_create_enabled(false);
         },
         true, DrakeState::shell_hung, "", false},
        {"return loaded", [](SteppedDrake& s) { s.drake.open_return("DOE, JANE"); }, true, DrakeState::return_open, "",
         true},
    };
    for (const auto& c : cases) {
        SteppedDrake s;
        c.setup(s);
        const auto connected = connection::connect_and_classify_drake(*s.seams);
        EXPECT_EQ(connected.ok, c.ok) << c.what;
        EXPECT_EQ(connected.state, c.state) << c.what;
        EXPECT_EQ(connected.error, c.error) << c.what;
        EXPECT_EQ(connected.menu.has_value(), c.menu) << c.what;
        EXPECT_EQ(connected.window.has_value(), c.ok) << c.what;
        if (c.menu) {
            EXPECT_EQ(s.node(connected.menu), s.drake.menu()) << c.what;
        }
    }
}

TEST(DrakeConnection, TheProcessOfDrakesMainWindowIsAttachedWhateverOthersShareItsTitle) {
    SteppedDrake s;
    s.drake.launch();
    // Listed before Drake: its scheduler (a lower pid), a window of no process with Drake's exact
    // title, and the Explorer shell.
    s.desktop->add(nullptr, {.name = "Drake 2025 Scheduler", .class_name = "Window", .pid = 1000, .is_window = true});
    s.desktop->add(nullptr, {.name = "Drake 2025 Tax Software", .class_name = "Window", .pid = 0, .is_window = true});
    s.desktop->add(nullptr, {.name = "Program Manager", .class_name = "Progman", .pid = 8, .is_window = true});
    const auto application = connection::_connect_drake_application(*s.seams, 1.0);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->pid, sim::drake_tax::DEFAULT_PID);
    const auto connected = connection::connect_to_drake(*s.seams);
    ASSERT_TRUE(connected.ok);
    EXPECT_EQ(s.node(connected.window), s.drake.main_window());
}

TEST(DrakeConnection, WithoutDrakesMainWindowTheTitleDecidesAfterWaitingTheBudget) {
    SimulatedDrake s;
    // Nothing titled "Drake 2025": the title attach waits its whole budget, then finds nothing.
    s.desktop->add(nullptr, {.name = "Notes", .class_name = "Notepad", .pid = 12, .is_window = true});
    EXPECT_NEAR(seconds_of([&] { EXPECT_FALSE(connection::_connect_drake_application(*s.seams, 6.0)); }, *s.clock), 6.0,
                0.11);
    EXPECT_TRUE(connection::matches_drake_title_pattern("Drake 2025 - Data Entry"));
    EXPECT_FALSE(connection::matches_drake_title_pattern("Old Drake 2025"));
}

TEST(DrakeConnection, EveryCandidateIsClassifiedOnceAndDataEntryWins) {
    SimulatedDrake s;
    LogCapture logs;
    s.drake.launch();
    // A Data Entry window of its own beside the main window, listed after it.
    const auto data_entry = s.desktop->add(nullptr, {.name = "Drake 2025 - Data Entry (DOE, JANE)", .class_name = "Window",
                                                     .control_type = "Window", .pid = sim::drake_tax::DEFAULT_PID,
                                                     .is_window = true});
    const auto menu = s.desktop->add(data_entry, {.automation_id = "menuScreenWindow", .control_type = "Window",
                                                  .pid = sim::drake_tax::DEFAULT_PID, .is_window = true});
    const auto chosen = connection::_resolve_drake_window_from_candidates(
        *s.seams, {s.element(s.drake.main_window()), s.element(data_entry)});
    EXPECT_EQ(chosen.state, DrakeState::return_open);
    EXPECT_EQ(s.node(chosen.window), data_entry);
    EXPECT_EQ(s.node(chosen.menu), menu);
    const auto lines = logs.take();
    EXPECT_EQ(count_of(lines, "classify_drake_window: state="), 2);
    EXPECT_EQ(count_of(lines, "state=setup_available"), 1);

    // No recognised candidate: nothing.
    SimulatedDrake signed_out;
    signed_out.drake.launch_signed_out();
    const auto none = connection::_resolve_drake_window_from_candidates(
        *signed_out.seams, {signed_out.element(signed_out.drake.main_window())});
    EXPECT_FALSE(none.window);
    EXPECT_EQ(none.state, DrakeState::unrecognized);
}

TEST(DrakeConnection, AMissedMenuIsSearchedAgainOnlyWhileWin32ShowsDataEntry) {
    {
        // The main window: 0.75 s for the menu, then Open/Create at once; no second look.
        SimulatedDrake s;
        LogCapture logs;
        s.drake.launch();
        const double spent = seconds_of(
            [&] { EXPECT_EQ(connection::classify_drake_window(*s.seams, s.element(s.drake.main_window())).state,
                            DrakeState::setup_available); },
            *s.clock);
        EXPECT_NEAR(spent, 0.8, 0.06);
        EXPECT_EQ(count_of(logs.take(), "re-looked"), 0);
    }
    {
        // A Data Entry window shows, but its menu misses the first search: 3.0 s more, then the answer.
        SimulatedDrake s;
        LogCapture logs;
        s.drake.open_return("DOE, JANE");
        s.drake.menu()->missed_by_find_first = true;
        const double spent = seconds_of(
            [&] { EXPECT_EQ(connection::classify_drake_window(*s.seams, s.element(s.drake.data_entry_window())).state,
                            DrakeState::unrecognized); },
            *s.clock);
        EXPECT_GT(spent, 3.75);
        EXPECT_EQ(count_of(logs.take(), "classify_drake_window: menuScreenWindow missed the 0.75s lookup while a Data "
                                        "Entry window is visible \u2014 re-looked within 3.0s, still missing"),
                  1);
    }
}

TEST(DrakeConnection, ConnectLogsCandidatesWithTheirTitlesMasked) {
    SteppedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    ASSERT_TRUE(connection::connect_to_drake(*s.seams).ok);
    const auto lines = logs.take();
    EXPECT_EQ(count_of(lines, "connect_to_drake: 2 candidate window(s): 'Drake 2025 - Data Entry (len=21 \u20266789)' [], "
                              "'Drake 2025 Tax Software' [MainWindow_Window]"),
              1)
        << lines;
    EXPECT_EQ(count_of(lines, "window='Drake 2025 - Data Entry (len=21 \u20266789)', state=return_open, "
                              "menuScreenWindow=True)"),
              1);
    EXPECT_EQ(count_of(lines, "DOE"), 0);
    EXPECT_EQ(count_of(lines, "123-45"), 0);
}

TEST(DrakeConnection, FailureTextsKeepTheWordingsCallersMatchOn) {
    EXPECT_EQ(connection::connect_failure_message("   "), connection::MSG_DRAKE_NOT_RUNNING);
    EXPECT_EQ(connection::connect_failure_message(" RPC server unavailable \n"),
              "Could not connect to Drake Tax 2025: RPC server unavailable");
    EXPECT_EQ(connection::msg_dialog_open("Drake 2025 Tax Security"),
              "Drake is showing a window (Drake 2025 Tax Security). Close it in Drake, then start the run again.");

    // No UI Automation at all: the library sentence, before anything is listed.
    SimulatedDrake s;
    s.drake.launch();
    const auto no_uia = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.win32 = s.desktop->win32(), .clock = s.clock});
    const auto connected = connection::connect_to_drake(*no_uia);
    EXPECT_FALSE(connected.ok);
    EXPECT_EQ(connected.error, connection::MSG_UIA_LIBRARY_UNAVAILABLE);
}

TEST(DrakeConnection, ReuseOrConnectKeepsALivePairAndConnectsForAMissingOne) {
    SteppedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE");
    const connection::WindowPair held{s.element(s.drake.data_entry_window()), s.element(s.drake.menu())};
    s.desktop->reset_uia_calls();
    const auto reused = connection::reuse_or_connect(*s.seams, held);
    EXPECT_TRUE(reused.ok);
    EXPECT_EQ(s.node(reused.menu), s.drake.menu());
    // One read proves the window alive; a connect would list and probe every window.
    EXPECT_EQ(s.desktop->uia_calls(), 1u);
    EXPECT_EQ(count_of(logs.take(), "reuse_or_connect: reusing the caller's Drake connection"), 1);

    const auto fresh = connection::reuse_or_connect(*s.seams, connection::WindowPair{});
    EXPECT_TRUE(fresh.ok);
    EXPECT_EQ(s.node(fresh.window), s.drake.data_entry_window());
    EXPECT_EQ(count_of(logs.take(), "supplied Drake window is stale \u2014 reconnecting"), 1);
}

TEST(DrakeConnection, AHeldPairWhoseWindowIsGoneIsDroppedForAFreshConnect) {
    struct Case {
        const char* what;
        // Leaves Drake where the held pair no longer reaches; answers the window a connect must find.
        std::function<sim::NodePtr(SteppedDrake&, std::unique_ptr<sim::drake_tax::DrakeTax>&)> change;
        DrakeState state;
    };
    const std::vector<Case> cases = {
        {"the return was closed", [](SteppedDrake& s, auto&) {
             s.drake.close_return();
             return s.drake.main_window();
         },
         DrakeState::setup_available},
        {"Drake ended and was started again", [](SteppedDrake& s, auto& again) {
             {
                 std::lock_guard lock(s.desktop->mutex());
                 for (const auto& window : s.desktop->top_level_windows())
                     if (window->pid == sim::drake_tax::DEFAULT_PID) s.desktop->remove(window);
             }
             again = std::make_unique<sim::drake_tax::DrakeTax>(s.desktop, sim::drake_tax::DEFAULT_PID + 1);
             again->open_return("DOE, JANE");
             return again->data_entry_window();
         },
         DrakeState::return_open},
    };
    for (const auto& c : cases) {
        SteppedDrake s;
        LogCapture logs;
        std::unique_ptr<sim::drake_tax::DrakeTax> again;
        s.drake.open_return("DOE, JANE");
        const connection::WindowPair held{s.element(s.drake.data_entry_window()), s.element(s.drake.menu())};
        const auto expected = c.change(s, again);
        const auto connected = connection::reuse_or_connect(*s.seams, held);
        ASSERT_TRUE(connected.ok) << c.what << ": " << connected.error;
        EXPECT_EQ(s.node(connected.window), expected) << c.what;
        EXPECT_EQ(connected.state, c.state) << c.what;
        EXPECT_TRUE(connection::element_alive(connected.window)) << c.what;
        if (c.state == DrakeState::return_open) {
            EXPECT_EQ(s.node(connected.menu), again->menu()) << c.what;
        } else {
            EXPECT_FALSE(connected.menu) << c.what;
        }
        const auto lines = logs.take();
        EXPECT_EQ(count_of(lines, "supplied Drake window is stale \u2014 reconnecting"), 1) << c.what;
        EXPECT_EQ(count_of(lines, "reusing the caller's Drake connection"), 0) << c.what;
    }
}

TEST(DrakeConnection, ReadinessPredicatesAnswerFromOneSearchEach) {
    SimulatedDrake s;
    s.drake.launch();
    const auto main = s.element(s.drake.main_window());
    EXPECT_FALSE(connection::menu_screen_exists(std::nullopt));
    EXPECT_FALSE(connection::menu_screen_exists(main));
    EXPECT_TRUE(connection::return_setup_available(main));
    EXPECT_FALSE(connection::main_shell_controls_disabled(main));
    s.drake.set_open_create_enabled(false);
    EXPECT_FALSE(connection::return_setup_available(main));
    EXPECT_TRUE(connection::main_shell_controls_disabled(main));

    s.drake.open_return("DOE, JANE");
    const auto data_entry = s.element(s.drake.data_entry_window());
    EXPECT_TRUE(connection::menu_screen_exists(data_entry));
    EXPECT_FALSE(connection::return_setup_available(data_entry));
    EXPECT_FALSE(connection::main_shell_controls_disabled(data_entry));

    // A held menu is a reference in this process: it "exists" even once dead; only a read proves it.
    const auto menu = s.element(s.drake.menu());
    s.desktop->remove(s.drake.menu());
    EXPECT_TRUE(connection::_element_exists(menu));
    EXPECT_FALSE(connection::element_alive(menu));
}

}  // namespace

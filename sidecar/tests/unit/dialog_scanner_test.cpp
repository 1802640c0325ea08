#include <future>
#include <thread>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
using dialogs::DialogScan;
using dialogs::ScanStatus;
using sim::drake_tax::DialogKind;
using sim::drake_tax::DrakeTax;

constexpr drake::ProcessId kOtherPid = 777;

std::string rule_of(const DialogScan& scan) {
    return scan.dialog ? scan.dialog->rule_id : std::string(dialogs::scan_status_name(scan.status));
}

TEST(DialogScanner, OnlyDrakesChromeOpenCostsNoUiAutomationCall) {
    SimulatedDrake s(/*auto_advance=*/false);
    s.drake.open_return("DOE, JANE");
    s.desktop->reset_uia_calls();
    EXPECT_EQ(dialogs::scan_for_blocking_dialog(s.seams), DialogScan::none());
    EXPECT_EQ(s.desktop->uia_calls(), 0u);

    // The Help window passes the gate and is matched by its title alone, its title as preview.
    s.drake.show_dialog(DialogKind::DataEntryHelp);
    const auto help = dialogs::scan_for_blocking_dialog(s.seams);
    ASSERT_TRUE(help.is_found());
    EXPECT_EQ(help.dialog->rule_id, "data_entry_help");
    EXPECT_EQ(help.dialog->message_preview, dialogs::DATA_ENTRY_HELP_TITLE);
}

TEST(DialogScanner, EveryDoubtLeadsToTheDeepScan) {
    {
        SimulatedDrake s(false);
        LogCapture logs;
        s.drake.open_return("DOE, JANE");
        s.drake.main_window()->enabled = false;
        s.desktop->reset_uia_calls();
        EXPECT_EQ(dialogs::scan_for_blocking_dialog(s.seams), DialogScan::none());
        EXPECT_GT(s.desktop->uia_calls(), 0u);
        EXPECT_EQ(count_of(logs.take(), "Drake's main window is disabled"), 1);
    }
    {
        SimulatedDrake s(false);
        EXPECT_TRUE(dialogs::drake_may_have_a_modal(*s.seams));  // no windows at all
        s.desktop->add(nullptr, {.name = "Notepad", .class_name = "Notepad", .pid = 12, .is_window = true});
        EXPECT_TRUE(dialogs::drake_may_have_a_modal(*s.seams));  // no Drake
    }
    {
        SimulatedDrake s(false);
        LogCapture logs;
        s.drake.open_return("DOE, JANE");
        s.drake.show_dialog(DialogKind::UnknownModal);
        EXPECT_EQ(rule_of(dialogs::scan_for_blocking_dialog(s.seams)), "unknown_modal");
        EXPECT_EQ(count_of(logs.take(), "1 unrecognised Drake window(s) forced a deep scan \u2014 title='Drake 2025' "
                                        "class='#32770'"),
                  1);
    }
}

TEST(DialogScanner, WithoutUiAutomationNothingIsScanned) {
    SimulatedDrake s(false);
    s.drake.show_dialog(DialogKind::UnknownModal);
    const auto bare = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.win32 = s.desktop->win32(), .clock = s.clock});
    EXPECT_EQ(dialogs::scan_for_blocking_dialog(bare), DialogScan::none());
    bool visited = false;
    dialogs::iter_candidate_windows(bare, std::nullopt, [&](const dialogs::Candidate&) { return visited = true; });
    EXPECT_FALSE(visited);
}

// Drake's message box as a window of its own: a crash report is never given the validation sentence,
// and a box of another Drake is not this run's.
TEST(DialogScanner, TheFastMessageBoxMatchTellsCrashesApartAndStaysInTheBoundDrake) {
    struct Case {
        const char* name;
        DialogKind kind;
        bool from_other_drake;
        bool bound_drake_running;
        const char* rule;  // empty: nothing
    };
    const std::vector<Case> cases = {
        {"crash report", DialogKind::ApplicationError, false, true, "drake_application_error"},
        {"validation message", DialogKind::ValidationMessage, false, true, "custom_message_box_validation"},
        {"another Drake's box", DialogKind::ValidationMessage, true, true, ""},
        {"no bound Drake", DialogKind::ValidationMessage, true, false, "custom_message_box_validation"},
    };
    for (const auto& c : cases) {
        SimulatedDrake s(false);
        DrakeTax other(s.desktop, kOtherPid, "Drake 2024 Tax Software");
        if (c.bound_drake_running) s.drake.launch();
        auto& raiser = c.from_other_drake ? other : s.drake;
        raiser.show_dialog(c.kind, {.top_level = true});
        const auto probed = dialogs::fast_scan_uia_pause_dialogs(s.seams);
        EXPECT_EQ(probed ? probed->rule_id : "", c.rule) << c.name;
        const auto live = dialogs::scan_for_live_watched_dialog(s.seams);
        EXPECT_EQ(live.dialog ? live.dialog->rule_id : "", c.rule) << c.name;
    }
}

TEST(DialogScanner, ACrashReportOwnedByDrakesWindowIsNamedACrash) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    s.drake.show_dialog(DialogKind::ApplicationError, {.message = "Object reference not set."});
    const auto scan = dialogs::scan_for_blocking_dialog(s.seams, s.element(s.drake.menu()));
    ASSERT_TRUE(scan.is_found());
    EXPECT_EQ(scan.dialog->rule_id, "drake_application_error");
    EXPECT_EQ(scan.dialog->message_preview, "Object reference not set.");
}

TEST(DialogScanner, TheFirstCandidateWindowThatAnyRuleNamesWins) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    s.drake.show_dialog(DialogKind::UnknownModal);
    s.drake.show_dialog(DialogKind::Reminders);  // an earlier rule, a later window
    EXPECT_EQ(rule_of(dialogs::scan_for_blocking_dialog(s.seams)), "unknown_modal");
}

TEST(DialogScanner, EachWindowIsExaminedOnceAndShellsAreDroppedUnread) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnScreen1", .tabs = {"Screen 1"}}});
    s.drake.open_screen("btnScreen1");
    s.drake.show_dialog(DialogKind::UnknownModal);
    s.drake.show_dialog(DialogKind::Reminders);
    std::vector<std::string> titles;
    // The Data Entry window as the given root: its dialogs are reached from it and from the main window.
    dialogs::iter_candidate_windows(s.seams, s.element(s.drake.data_entry_window()), [&](const dialogs::Candidate& c) {
        titles.push_back(c.snapshot.title + "|" + c.snapshot.class_name);
        return false;
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"Drake 2025|#32770", "Drake 2025 - Data Entry|Window"}));
}

TEST(DialogScanner, ADocumentWithoutANameGivesItsContents) {
    SimulatedDrake s(false);
    auto window = s.desktop->add(nullptr, {.name = "Drake 2025 - Notice", .class_name = "Window", .control_type = "Window",
                                           .pid = sim::drake_tax::DEFAULT_PID, .is_window = true});
    s.desktop->add(window, {.automation_id = "docBody", .control_type = "Document", .value = "Amounts do not balance."});
    const auto snapshot = dialogs::snapshot_from_window(*s.seams, s.element(window));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->combined_text, "Amounts do not balance.");
    EXPECT_EQ(snapshot->text_by_auto_id.at("docBody"), "Amounts do not balance.");
}

TEST(DialogScanner, TheLiveWatchedCheckKeepsToTheGivenProcess) {
    SimulatedDrake s(false);
    DrakeTax other(s.desktop, kOtherPid);
    other.show_dialog(DialogKind::RequiredFields);
    EXPECT_EQ(dialogs::scan_for_live_watched_dialog(s.seams, sim::drake_tax::DEFAULT_PID), DialogScan::none());
    s.drake.show_dialog(DialogKind::RequiredFields);
    const auto live = dialogs::scan_for_live_watched_dialog(s.seams, sim::drake_tax::DEFAULT_PID);
    ASSERT_TRUE(live.is_found());
    EXPECT_EQ(live.dialog->rule_id, "required_fields_efile");
    EXPECT_EQ(live.dialog->message_preview, dialogs::REQUIRED_FIELDS_TEXT);
}

// Drake's UI thread is held 2.5 s behind a modal: the caller hears "unknown" at 2.0 s, a scan started
// meanwhile is refused, and the abandoned scan reports its overrun when it ends.
TEST(DialogScanner, AHungScanIsAbandonedAndRefusesTheNextUntilItEnds) {
    SimulatedDrake s(false);
    LogCapture logs;
    s.drake.open_return("DOE, JANE");
    s.drake.show_dialog(DialogKind::UnknownModal);
    s.desktop->block_ui_thread(sim::drake_tax::DEFAULT_PID);

    auto first = std::async(std::launch::async, [&] { return dialogs::scan_for_blocking_dialog(s.seams); });
    ASSERT_TRUE(s.desktop->wait_for_blocked_callers(1));
    ASSERT_TRUE(s.clock->wait_for_sleepers(1));
    s.clock->advance(drake::timed_call::seconds(2.0));
    EXPECT_EQ(first.get(), DialogScan::unknown());

    s.clock->advance(drake::timed_call::seconds(0.2));
    EXPECT_EQ(dialogs::scan_for_blocking_dialog(s.seams), DialogScan::unknown());

    s.clock->advance(drake::timed_call::seconds(0.3));
    s.desktop->release_ui_thread(sim::drake_tax::DEFAULT_PID);
    ASSERT_TRUE(s.wait_for_abandoned_calls());
    EXPECT_EQ(rule_of(dialogs::scan_for_blocking_dialog(s.seams)), "unknown_modal");

    const auto lines = logs.take();
    EXPECT_EQ(count_of(lines, "WARNING scan_for_blocking_dialog: scan timed out after 2.0s"), 1) << lines;
    EXPECT_EQ(count_of(lines, "WARNING scan_for_blocking_dialog: skipped \u2014 a previous timed-out scan is still walking UIA"), 1)
        << lines;
    EXPECT_EQ(count_of(lines, "WARNING scan_for_blocking_dialog: abandoned scan finished after 2.5s (budget 2.0s) \u2014 the "
                              "budget is short by 0.5s"),
              1)
        << lines;
}

TEST(DialogScanner, TheProcessScopeOfAWindow) {
    SimulatedDrake s(false);
    DrakeTax other(s.desktop, kOtherPid, "Drake 2024 Tax Software");
    s.drake.launch();
    const auto mine = s.element(s.drake.main_window());
    const auto theirs = s.element(other.launch());
    EXPECT_EQ(dialogs::drake_pid(*s.seams), sim::drake_tax::DEFAULT_PID);
    EXPECT_TRUE(dialogs::belongs_to(mine, sim::drake_tax::DEFAULT_PID));
    EXPECT_FALSE(dialogs::belongs_to(theirs, sim::drake_tax::DEFAULT_PID));
    EXPECT_TRUE(dialogs::belongs_to(theirs, std::nullopt));
    s.desktop->remove(other.main_window());
    EXPECT_EQ(dialogs::window_pid(theirs), std::nullopt);  // gone
}

}  // namespace

#include <future>
#include <thread>

#include "lumenook_desktop/automation/drake/click_guard.hpp"
#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
namespace w = platform::win32;
using sim::drake_tax::DialogKind;
using sim::Event;

// Built on use: the rule table is another file's static data.
dialogs::BlockingDialog prompt_dialog() {
    return dialogs::canned_required_fields_dialog("Drake 2025 - Data Entry", "#32770", dialogs::REQUIRED_FIELDS_TEXT);
}

int count_events(const sim::Desktop& desktop, Event::Kind kind, std::size_t since = 0) {
    int n = 0;
    const auto events = desktop.recorder().events();
    for (std::size_t i = since; i < events.size(); ++i) n += events[i].kind == kind ? 1 : 0;
    return n;
}

bool exists(SimulatedDrake& s, const sim::NodePtr& window) { return s.desktop->win32()->IsWindow(window->hwnd); }

TEST(Dismissal, OnlyARuleThatDeclaresAnExitIsPressed) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    const auto crash = s.drake.show_dialog(DialogKind::ApplicationError);
    for (const auto* rule : {&dialogs::DRAKE_APPLICATION_ERROR_RULE, &dialogs::DRAKE_SECURITY_LOCK_RULE}) {
        const auto dialog = rule->build_blocking_dialog(dialogs::snapshot_from_values({.title = "Drake 2025 - Application Error"}));
        EXPECT_FALSE(dialogs::dismiss_dialog_to_exit(s.seams, dialog)) << rule->id;
        EXPECT_FALSE(dialogs::dismiss_informational_dialog(s.seams, dialog)) << rule->id;
    }
    EXPECT_TRUE(exists(s, crash));
    EXPECT_EQ(count_events(*s.desktop, Event::Kind::Invoke), 0);
}

// Last year's Drake shows the same prompt, and so does a save question under the same title: only the
// bound Drake's required-fields prompt is cancelled.
TEST(Dismissal, CancelLeavesTheBoundDrakesRequiredFieldsPromptOnly) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    sim::drake_tax::DrakeTax last_year(s.desktop, 777, "Drake 2024 Tax Software");
    const auto theirs = last_year.show_dialog(DialogKind::RequiredFields);
    const auto question = s.drake.show_dialog(DialogKind::DataEntryQuestionDecoy);
    LogCapture logs;
    EXPECT_FALSE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));
    EXPECT_EQ(count_of(logs.take(), "WARNING dismiss_dialog_to_exit: exit button auto_id=2 not found for rule=required_fields_efile"),
              1);

    const auto mine = s.drake.show_dialog(DialogKind::RequiredFields);
    EXPECT_TRUE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));
    EXPECT_FALSE(exists(s, mine));
    EXPECT_TRUE(exists(s, theirs));
    EXPECT_TRUE(exists(s, question));
    EXPECT_EQ(count_of(logs.take(), "dismiss_dialog_to_exit: exited screen via auto_id=2 rule=required_fields_efile"), 1);
}

TEST(Dismissal, APromptThatIgnoresItsFirstCancelStaysUntilTheSecond) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    const auto prompt = s.drake.show_dialog(DialogKind::RequiredFields, {.ignores_first_cancel = true});
    EXPECT_TRUE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));  // pressed; Drake ignored it
    EXPECT_TRUE(exists(s, prompt));
    EXPECT_TRUE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));
    EXPECT_FALSE(exists(s, prompt));
}

TEST(Dismissal, RemindersAreAcknowledgedByTheButtonsNameOnTheMatchingWindow) {
    for (const char* caption : {"", "CONTINUE"}) {
        SimulatedDrake s(false);
        s.drake.open_return("DOE, JANE");
        const auto decoy = s.drake.show_dialog(DialogKind::RemindersWithoutTextDecoy);  // a Continue of its own
        const auto reminders = s.drake.show_dialog(DialogKind::Reminders);
        if (*caption) {
            // A button whose own window caption is in capitals; UI Automation still names it Continue.
            auto button = s.desktop->find([](const sim::Node& n) { return n.name == "Continue"; }, reminders);
            button->is_window = true;
            button->hwnd = 0x7770;
            button->value = caption;
        }
        const auto dialog = dialogs::REMINDERS_ON_OPEN_RULE.build_blocking_dialog({});
        EXPECT_TRUE(dialogs::dismiss_informational_dialog(s.seams, dialog, s.element(s.drake.main_window()))) << caption;
        EXPECT_FALSE(exists(s, reminders)) << caption;
        EXPECT_TRUE(exists(s, decoy)) << caption;
    }
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    const auto help = s.drake.show_dialog(DialogKind::DataEntryHelp);
    EXPECT_FALSE(dialogs::dismiss_informational_dialog(s.seams, dialogs::canned_help_dialog()));
    EXPECT_TRUE(exists(s, help));
}

// Invoke fails: the press falls back to a real click at the button's centre, and only while that point
// shows the prompt itself.
TEST(Dismissal, TheMouseFallbackClicksOnlyWhereThePromptIsOnTop) {
    {
        SimulatedDrake s(false);
        s.drake.open_return("DOE, JANE");
        const auto prompt = s.drake.show_dialog(DialogKind::RequiredFields);
        s.desktop->find_by_auto_id("2", prompt)->invoke_fails = true;
        EXPECT_TRUE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));
        EXPECT_FALSE(exists(s, prompt));
        EXPECT_EQ(count_events(*s.desktop, Event::Kind::RealInput), 3);
    }
    {
        SimulatedDrake s(false);
        s.drake.open_return("DOE, JANE");
        const auto prompt = s.drake.show_dialog(DialogKind::RequiredFields);
        s.desktop->find_by_auto_id("2", prompt)->invoke_fails = true;
        s.desktop->add(nullptr, {.name = "Notes", .class_name = "Notepad", .pid = 12, .is_window = true,
                                 .rect = {0, 0, 1920, 1080}});  // the preparer's window over everything
        EXPECT_FALSE(dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()));
        EXPECT_TRUE(exists(s, prompt));
        EXPECT_EQ(count_events(*s.desktop, Event::Kind::RealInput), 0);
        EXPECT_EQ(count_events(*s.desktop, Event::Kind::CursorMove), 0);
    }
}

TEST(ClickGuard, AClickMustLandOnTheWindowInDrakesProcess) {
    SimulatedDrake s(false);
    s.drake.open_return("DOE, JANE");
    const auto prompt = s.drake.show_dialog(DialogKind::RequiredFields);
    const auto api = s.desktop->win32();
    auto& win32 = *api;
    const auto cancel = s.desktop->find_by_auto_id("2", prompt);
    const int x = (cancel->rect.left + cancel->rect.right) / 2;
    const int y = (cancel->rect.top + cancel->rect.bottom) / 2;
    EXPECT_EQ(win32.WindowFromPoint(x, y), cancel->hwnd);
    EXPECT_TRUE(drake::click_lands_on(win32, prompt->hwnd, x, y, sim::drake_tax::DEFAULT_PID));
    EXPECT_FALSE(drake::click_lands_on(win32, prompt->hwnd, x, y, 777));
    EXPECT_FALSE(drake::click_lands_on(win32, prompt->hwnd, 5, 5, sim::drake_tax::DEFAULT_PID));  // the Data Entry window
}

// The press enumeration hangs behind Drake's modal: the caller hears false at 3.0 s, and the abandoned
// press, once Drake answers again, presses nothing.
TEST(Dismissal, AHungPressGivesUpAndNeverPressesLate) {
    SimulatedDrake s(false);
    LogCapture logs;
    s.drake.open_return("DOE, JANE");
    const auto prompt = s.drake.show_dialog(DialogKind::RequiredFields);
    s.desktop->block_ui_thread(sim::drake_tax::DEFAULT_PID);
    auto press = std::async(std::launch::async, [&] { return dialogs::dismiss_dialog_to_exit(s.seams, prompt_dialog()); });
    ASSERT_TRUE(s.desktop->wait_for_blocked_callers(1));
    ASSERT_TRUE(s.clock->wait_for_sleepers(1));
    s.clock->advance(drake::timed_call::seconds(3.0));
    EXPECT_FALSE(press.get());
    EXPECT_EQ(count_of(logs.take(), "WARNING dismiss_dialog_to_exit: timed out after 3.0s"), 1);

    const auto before = s.desktop->recorder().size();
    s.desktop->release_ui_thread(sim::drake_tax::DEFAULT_PID);
    // The abandoned press ends with its not-found line once it has passed the button by.
    for (int i = 0; i < 5000 && count_of(logs.take(), "exit button auto_id=2 not found") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(count_of(logs.take(), "exit button auto_id=2 not found"), 1);
    EXPECT_TRUE(exists(s, prompt));
    EXPECT_EQ(count_events(*s.desktop, Event::Kind::Invoke, before), 0);
}

}  // namespace

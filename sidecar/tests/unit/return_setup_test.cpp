// Return setup, switch and close on the simulated Drake, its clock a stepped one: the dialog scans run
// on guard threads that hold a claim on it, so every budget runs out as the code's timing says and the
// thirty-second waits cost no real time.
#include <gtest/gtest.h>

#include <stop_token>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/return_close/closing.hpp"
#include "lumenook_desktop/automation/drake/return_close/leave_screens.hpp"
#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"
#include "lumenook_desktop/automation/drake/return_setup/entry.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_tax/returns.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace rs = drake::return_setup;
namespace rc = drake::return_close;
namespace dt = sim::drake_tax;
namespace dc = lumenook_desktop::contracts;  // not `contracts`: the test sources are compiled together

constexpr const char* kRoeSsn = "123456789";
constexpr const char* kDoeSsn = "987654321";

dc::DesktopClientRef roe() { return {.ssn = "123-45-6789", .last_name = "Roe"}; }
dc::DesktopCreateReturn roe_payload() {
    return {.ssn = kRoeSsn, .first_name = "Jane", .middle_initial = "Q", .last_name = "Roe", .tax_year = 2025};
}

struct OpenDesk : SteppedDrake {
    std::unique_ptr<dt::ReturnBook> book;
    std::vector<std::string> narration;
    explicit OpenDesk(dt::ReturnBookOptions options = {}) {
        drake.launch();
        book = std::make_unique<dt::ReturnBook>(drake, std::move(options));
        book->add_return(kRoeSsn, "ROE, JANE");
        book->add_return(kDoeSsn, "DOE, JOHN");
    }
    rs::SetupHooks hooks() {
        return {.on_detail = [this](const std::string& text) { narration.push_back(text); }};
    }
    rs::ReturnSetupResult setup(const std::optional<dc::DesktopCreateReturn>& payload = roe_payload(),
                                dc::DesktopClientRef client = roe()) {
        return rs::ensure_return_open(seams, client, payload, std::stop_token{}, hooks());
    }
};

TEST(ReturnSetup, AnOpenReturnOfTheClientIsAcceptedWithoutOpenCreate) {
    OpenDesk s;
    s.book->open_by_hand(kRoeSsn);
    const auto result = s.setup();
    EXPECT_TRUE(result.success) << result.error_message;
    EXPECT_TRUE(result.already_open);
    EXPECT_FALSE(result.refreshed_connection);
    EXPECT_NE(result.detected_title.find("ROE"), std::string::npos);
    EXPECT_EQ(s.book->open_create_presses(), 0);
}

TEST(ReturnSetup, AnotherClientsReturnIsAMismatchAndDrakeIsLeftAlone) {
    OpenDesk s;
    s.book->open_by_hand(kDoeSsn);
    const auto since = s.desktop->recorder().size();
    const auto result = s.setup();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.identity_confirm_required);
    EXPECT_TRUE(result.error_message.empty());
    ASSERT_TRUE(result.pause_dialog);
    EXPECT_EQ(result.pause_dialog->rule_id, "return_identity_mismatch");
    EXPECT_NE(result.detected_title.find("DOE"), std::string::npos);
    EXPECT_TRUE(sim::only_read(*s.desktop, since));
    EXPECT_EQ(s.book->loaded_ssn(), kDoeSsn);
}

TEST(ReturnSetup, RemindersAreContinuedAndTheIdentityCheckFollows) {
    OpenDesk s;
    s.book->open_by_hand(kRoeSsn);
    s.book->show_reminders();
    const auto result = s.setup();
    EXPECT_TRUE(result.success) << result.error_message;
    EXPECT_TRUE(result.already_open);
    EXPECT_EQ(s.book->open_create_presses(), 0);
}

TEST(ReturnSetup, ANewSsnIsCreatedThroughThePromptAndTheNewReturnModal) {
    OpenDesk s({.new_return = {.verification_box = true}});
    const auto payload = dc::DesktopCreateReturn{
        .ssn = "555-66-7777", .first_name = "Ann", .middle_initial = "B", .last_name = "Lee", .tax_year = 2025};
    const auto foreground = s.desktop->foreground();
    const auto since = s.desktop->recorder().size();
    const auto result = s.setup(payload, {.ssn = "555667777", .last_name = "Lee"});
    ASSERT_TRUE(result.success) << result.error_message;
    EXPECT_FALSE(result.already_open);
    ASSERT_TRUE(result.refreshed_connection);
    EXPECT_TRUE(result.refreshed_connection->second.has_value());
    EXPECT_EQ(s.book->loaded_ssn(), "555667777");
    EXPECT_TRUE(s.book->has_return("555667777"));
    for (const char* step : {rs::DETAIL_OPENING_RETURN, rs::DETAIL_LOOKING_UP_CLIENT, rs::DETAIL_WAITING_FOR_RETURN,
                             rs::DETAIL_CREATING_RETURN})
        EXPECT_NE(std::find(s.narration.begin(), s.narration.end(), step), s.narration.end()) << step;
    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

TEST(ReturnSetup, FailuresNameWhatStoodInTheWay) {
    struct Case {
        const char* name;
        std::function<void(OpenDesk&)> arrange;
        std::optional<dc::DesktopCreateReturn> payload;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no payload", {}, std::nullopt,
         "Drake has no return loaded and the client profile is missing required setup data: SSN, first name, last "
         "name. Add the missing profile fields or open the return manually."},
        {"no last name", {}, dc::DesktopCreateReturn{.ssn = kRoeSsn, .first_name = "Jane", .middle_initial = {}, .last_name = " "},
         "Drake has no return loaded and the client profile is missing required setup data: last name. Add the "
         "missing profile fields or open the return manually."},
        {"Open/Create disabled", [](OpenDesk& s) { s.drake.set_open_create_enabled(false); }, roe_payload(),
         drake::connection::MSG_MAIN_SHELL_HUNG},
    };
    for (const auto& c : cases) {
        OpenDesk s;
        if (c.arrange) c.arrange(s);
        const auto result = s.setup(c.payload);
        EXPECT_FALSE(result.success) << c.name;
        EXPECT_TRUE(result.error_message.starts_with(c.message)) << c.name << ": " << result.error_message;
        EXPECT_EQ(s.book->open_create_presses(), 0) << c.name;
    }
}

TEST(ReturnSetup, DataEntryThatNeverLoadsTimesOutAfterThirtySeconds) {
    OpenDesk s({.outcome = dt::OpenOutcome::Hang});
    const auto start = s.clock->now();
    const auto result = s.setup();
    EXPECT_EQ(result.error_message, "Timed out waiting for Drake to open Data Entry after Open/Create.");
    EXPECT_GE(s.clock->seconds_since(start), 30.0);
}

TEST(ReturnSetup, WhatDrakeShowsAfterOpenCreateDecidesTheOutcome) {
    const auto lee = dc::DesktopCreateReturn{
        .ssn = "555667777", .first_name = "Ann", .middle_initial = {}, .last_name = "Lee", .tax_year = 2025};
    const dc::DesktopClientRef lee_ref{.ssn = "555667777", .last_name = "Lee"};
    struct Case {
        const char* name;
        dt::ReturnBookOptions options;
        bool success;
        bool paused;
        std::string message;  // how the error text begins
        double at_least;  // seconds the setup waited
        std::optional<std::string> loaded;
    };
    const std::vector<Case> cases = {
        // The New Return modal without the missing-return prompt is filled the same way.
        {"New Return without the prompt", {.outcome = dt::OpenOutcome::NewReturnDirect}, true, false, "", 0.0, "555667777"},
        // OK that never enables: a resumable pause with the stalled dialog, after its ten seconds; the
        // half-filled modal stays up for the preparer.
        // The modal left up is itself the stalled New Return that Drake's scan recognises.
        {"New Return OK never enables", {.new_return = {.ok_never_enables = true}}, false, true,
         "Return setup blocked by Drake dialog (new_return_setup_stalled). Fill any missing New Return fields in Drake",
         10.0, std::nullopt},
        // Open/Create closes and nothing follows: Drake may still be loading (a late Data Entry shows
        // nothing either), so the setup waits its whole budget.
        {"Open/Create window gone", {.outcome = dt::OpenOutcome::WindowGone}, false, false,
         "Timed out waiting for Drake to open Data Entry after Open/Create.", 30.0, std::nullopt},
    };
    for (const auto& c : cases) {
        OpenDesk s(c.options);
        const auto start = s.clock->now();
        const auto result = s.setup(lee, lee_ref);
        EXPECT_EQ(result.success, c.success) << c.name << ": " << result.error_message;
        EXPECT_EQ(result.user_pause_required, c.paused) << c.name;
        EXPECT_TRUE(result.error_message.starts_with(c.message)) << c.name << ": " << result.error_message;
        EXPECT_GE(s.clock->seconds_since(start), c.at_least) << c.name;
        EXPECT_EQ(s.book->loaded_ssn(), c.loaded) << c.name;
        EXPECT_EQ(s.book->open_create_presses(), 1) << c.name;
        if (c.paused) {
            ASSERT_TRUE(result.pause_dialog) << c.name;
            EXPECT_EQ(result.pause_dialog->rule_id, drake::dialogs::build_new_return_setup_stalled_dialog().rule_id);
            EXPECT_TRUE(s.desktop->find_by_auto_id("CreateReturnWindow_Window")) << c.name;
        }
        if (c.success) {
            EXPECT_TRUE(result.refreshed_connection) << c.name;
            EXPECT_NE(std::find(s.narration.begin(), s.narration.end(), rs::DETAIL_CREATING_RETURN), s.narration.end());
        }
    }
}

TEST(ReturnSetup, ASuppliedConnectionWhoseWindowIsGoneIsReplacedByAFreshConnect) {
    OpenDesk s;
    s.book->open_by_hand(kDoeSsn);
    const drake::connection::WindowPair held{s.element(s.drake.data_entry_window()), s.element(s.drake.menu())};
    // The preparer closes that return by hand before the setup runs: the held pair is a dead reference.
    s.drake.close_return();
    LogCapture logs;
    const auto result = rs::ensure_return_open(s.seams, roe(), roe_payload(), std::stop_token{}, s.hooks(), held);
    ASSERT_TRUE(result.success) << result.error_message;
    EXPECT_FALSE(result.already_open);
    EXPECT_EQ(s.book->loaded_ssn(), kRoeSsn);
    EXPECT_EQ(s.book->open_create_presses(), 1);
    EXPECT_EQ(count_of(logs.take(), "the supplied Drake window is gone \u2014 reconnecting"), 1);
}

TEST(ReturnSetup, WritesAndClicksThatRaiseAreJudgedByTheirEffect) {
    OpenDesk s({.outcome = dt::OpenOutcome::UpdateOptionsFirst, .ssn_write_raises = true, .open_create_invoke_raises = true});
    const auto result = s.setup();
    EXPECT_TRUE(result.success) << result.error_message;
    EXPECT_EQ(s.book->loaded_ssn(), kRoeSsn);
    EXPECT_NE(std::find(s.narration.begin(), s.narration.end(), rs::DETAIL_CARRYING_FORWARD), s.narration.end());
}

TEST(ReturnSetup, AnUnknownModalPausesOnlyAtTheThirdCheckAKnownDialogAtTheFirst) {
    for (const auto kind : {dt::DialogKind::UnknownModal, dt::DialogKind::ApplicationError}) {
        OpenDesk s({.outcome = dt::OpenOutcome::BlockingDialog, .dialog = kind});
        const auto foreground = s.desktop->foreground();
        const auto since = s.desktop->recorder().size();
        const auto start = s.clock->now();
        const auto result = s.setup();
        ASSERT_TRUE(result.user_pause_required) << result.error_message;
        ASSERT_TRUE(result.pause_dialog);
        const double waited = s.clock->seconds_since(start);
        if (kind == dt::DialogKind::UnknownModal) {
            EXPECT_EQ(result.pause_dialog->rule_id, "unknown_modal");
            EXPECT_GE(waited, 3.0);
        } else {
            EXPECT_NE(result.pause_dialog->rule_id, "unknown_modal");
            EXPECT_LT(waited, 3.0);
        }
        EXPECT_EQ(result.error_message.rfind("Return setup blocked by Drake dialog (" + result.pause_dialog->rule_id + "). ", 0), 0u);
        EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
    }
}

TEST(ReturnSetup, OnlyTheBoundDrakesEinNamePromptIsAnswered) {
    OpenDesk s({.ein_name_prompt = true});
    dt::DrakeTax last_year(s.desktop, 5151, "Drake 2024 Tax Software");
    last_year.launch();
    const auto theirs = dt::show_ein_name_prompt(last_year);
    const auto result = s.setup();
    EXPECT_TRUE(result.success) << result.error_message;
    EXPECT_FALSE(theirs->dead);
}

// --- switch and close

drake::connection::Connection attach_now(OpenDesk& s) { return drake::connection::connect_for_return_setup(*s.seams); }

TEST(ReturnClose, StackedScreensAndCalculationResultsAreClearedBackToTheClientManager) {
    for (const auto calc : {dt::CalculationResults::TopLevel, dt::CalculationResults::Child}) {
        OpenDesk s({.calculation_results = calc});
        s.book->open_by_hand(kRoeSsn);
        s.drake.open_screen(dt::FIRST_SCREEN_NAV);
        s.drake.show_picker("W-2");
        const auto c = attach_now(s);
        const auto closed = rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{});
        EXPECT_TRUE(closed.success) << closed.error_message;
        EXPECT_FALSE(s.book->loaded_ssn());
        EXPECT_TRUE(s.drake.open_create_button()->enabled);
    }
}

TEST(ReturnClose, AtTheClientManagerNothingIsTouched) {
    OpenDesk s;
    const auto c = attach_now(s);
    const auto since = s.desktop->recorder().size();
    EXPECT_TRUE(rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{}).success);
    EXPECT_TRUE(sim::only_read(*s.desktop, since));
}

TEST(ReturnClose, WithoutAnExitControlTheDataEntryWindowIsAskedToClose) {
    OpenDesk s({.exit_missing = true});
    s.book->open_by_hand(kRoeSsn);
    const auto c = attach_now(s);
    EXPECT_TRUE(rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{}).success);
    EXPECT_FALSE(s.book->loaded_ssn());
}

TEST(ReturnClose, ARequiredFieldsPromptStopsTheCloseButIsCancelledWhenLeavingScreens) {
    {
        OpenDesk s;
        s.book->open_by_hand(kRoeSsn);
        s.drake.open_screen(dt::FIRST_SCREEN_NAV);
        s.drake.show_dialog(dt::DialogKind::RequiredFields);
        const auto c = attach_now(s);
        const auto closed = rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{});
        const auto& rule = drake::dialogs::REQUIRED_FIELDS_EFILE_RULE;
        EXPECT_EQ(closed.error_message, "Cannot close return sub-windows \u2014 " + rule.label + ": " + rule.user_action);
        EXPECT_EQ(s.book->loaded_ssn(), kRoeSsn);
    }
    for (const int cancels : {1, 100}) {
        OpenDesk s({.required_prompt_cancels = cancels});
        s.book->open_by_hand(kRoeSsn);
        s.book->open_first_screen();
        const auto c = attach_now(s);
        const auto left = rc::leave_open_screens(s.seams, c.window, c.menu, std::stop_token{});
        if (cancels == 1) {
            EXPECT_FALSE(left) << *left;
        } else {
            EXPECT_EQ(left, "Drake kept asking for required e-file fields.");
        }
        EXPECT_EQ(s.book->loaded_ssn(), kRoeSsn);
    }
}

TEST(ReturnClose, AnUnrecognisedModalDoesNotHoldTheUnwindButAPickerThatNeverClosesTimesItOut) {
    {
        OpenDesk s;
        s.book->open_by_hand(kRoeSsn);
        s.drake.open_screen(dt::FIRST_SCREEN_NAV);
        const auto modal = s.drake.show_dialog(dt::DialogKind::UnknownModal, {.top_level = true});
        const auto c = attach_now(s);
        const auto closed = rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{});
        EXPECT_TRUE(closed.success) << closed.error_message;
        EXPECT_FALSE(s.book->loaded_ssn());
        // Left for the preparer: only known dialogs are ever answered.
        EXPECT_FALSE(modal->dead);
    }
    {
        OpenDesk s;
        s.book->open_by_hand(kRoeSsn);
        s.drake.set_pickers_stuck(true);
        const auto picker = s.drake.show_picker("W-2");
        const auto c = attach_now(s);
        const auto start = s.clock->now();
        const auto closed = rc::close_return_to_main(s.seams, c.window, c.menu, std::stop_token{});
        EXPECT_FALSE(closed.success);
        EXPECT_EQ(closed.error_message, "Timed out closing Drake sub-windows before exiting the return");
        EXPECT_GE(s.clock->seconds_since(start), rc::UNWIND_SUBWINDOW_TIMEOUT);
        EXPECT_FALSE(picker->dead);
        EXPECT_EQ(s.book->loaded_ssn(), kRoeSsn);
    }
}

TEST(ReturnLifecycle, AStuckCloseIsAPostRunClosePauseWithItsMessageOnce) {
    OpenDesk s({.exit_ignored = true});
    s.book->open_by_hand(kRoeSsn);
    drake::DrakeSession session(s.seams);
    const auto c = attach_now(s);
    session.set_connected_window(c.window, c.menu);
    drake::FormRunContext ctx;
    ctx.desktop = s.seams;
    const auto result = drake::return_lifecycle::close_return_to_main(session, ctx, std::stop_token{});
    EXPECT_TRUE(result.user_pause_required);
    EXPECT_EQ(result.pause_phase, drake::PAUSE_PHASE_POST_RUN_CLOSE);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0],
              "Timed out waiting for Drake to return to the Personal Client Manager after closing the return");
}

TEST(ReturnLifecycle, ASwitchThatOpensAnotherMismatchLeavesTheIdentityUnconfirmed) {
    OpenDesk s;
    s.book->open_by_hand(kDoeSsn);
    drake::DrakeSession session(s.seams);
    session.set_identity_confirmed(true);
    drake::FormRunContext ctx;
    ctx.desktop = s.seams;
    // Drake opens the other client's return again whatever SSN is typed.
    s.book->options().outcome = dt::OpenOutcome::DataEntry;
    const auto result = drake::return_lifecycle::switch_to_expected_return(
        session, ctx, {.ssn = "111-22-3333", .last_name = "Nobody"},
        dc::DesktopCreateReturn{.ssn = kDoeSsn, .first_name = "John", .middle_initial = {}, .last_name = "Doe"}, std::stop_token{});
    EXPECT_TRUE(result.identity_confirm_required) << result.error_message;
    EXPECT_FALSE(session.identity_confirmed());
    EXPECT_EQ(s.book->loaded_ssn(), kDoeSsn);
}

TEST(ReturnLifecycle, TheAdapterCreatesANewClientsReturnAndLeavesItOpen) {
    OpenDesk s;
    drake::DrakeDesktopAdapter adapter(s.seams);
    std::vector<std::string> steps;
    const auto payload = dc::DesktopCreateReturn{
        .ssn = "444-55-6666", .first_name = "Max", .middle_initial = {}, .last_name = "Fox", .tax_year = 2025};
    const auto result = adapter.ensure_return_open({.ssn = "444556666", .last_name = "Fox"}, payload, std::stop_token{},
                                                   [&](const std::string& step) { steps.push_back(step); });
    ASSERT_TRUE(result.success) << result.error_message;
    EXPECT_EQ(steps.front(), rs::DETAIL_CONNECTING);
    EXPECT_TRUE(adapter.session()->identity_confirmed());
    EXPECT_TRUE(adapter.session()->menu().has_value());
    EXPECT_EQ(s.book->loaded_ssn(), "444556666");
    // A new return opens on its first screen, whose required-fields prompt holds the close; leaving the
    // screens answers it, and the adapter's close then takes Drake back to the client manager.
    const auto [window, menu] = adapter.resolved_connection();
    EXPECT_FALSE(adapter.leave_open_screens(window, menu, std::stop_token{}));
    const auto closed = adapter.close_return_to_main(std::stop_token{});
    EXPECT_TRUE(closed.errors.empty()) << closed.errors.front();
    EXPECT_FALSE(s.book->loaded_ssn());
    EXPECT_FALSE(adapter.session()->menu().has_value());
}

}  // namespace

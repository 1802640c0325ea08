#include <future>

#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
using drake::FormResult;
using sim::drake_tax::DialogKind;

TEST(PoisonedFields, AFieldIsPoisonedWithItsTwinUnderTheActiveForm) {
    EXPECT_EQ(drake::verify_twins("dd.routing_number"), (std::vector<std::string>{"dd.routing_number", "dd.verify_routing_number"}));
    EXPECT_EQ(drake::verify_twins("dd.verify_account"), (std::vector<std::string>{"dd.verify_account", "dd.account"}));
    EXPECT_EQ(drake::verify_twins("wages"), (std::vector<std::string>{"wages"}));

    drake::PoisonedFieldLog log;
    log.poison("w2.wages");  // no form yet: lost
    EXPECT_TRUE(log.for_form(std::nullopt).empty());
    log.set_active_form("W2");
    log.poison("w2.wages");
    log.poison(std::nullopt);
    log.poison("");
    EXPECT_EQ(log.for_form("W2"), (std::set<std::string>{"w2.verify_wages", "w2.wages"}));
    EXPECT_TRUE(log.for_form("1099R").empty());

    const std::vector<lumenook_desktop::contracts::ExecutableField> batch = {
        {.mapping_id = "w2.employer", .auto_id = "txtEmp", .control_type = "Edit", .value = "ACME"},
        {.mapping_id = "w2.verify_wages", .auto_id = "txtWages2", .control_type = "Edit", .value = "1"},
        {.mapping_id = "w2.state", .auto_id = "txtState", .control_type = "Edit", .value = "NC"},
    };
    FormResult untouched;
    log.set_active_form("1099R");
    EXPECT_EQ(log.drop(batch, untouched).size(), 3u);
    EXPECT_EQ(untouched.fields_skipped, 0);
    log.set_active_form("W2");
    FormResult result;
    const auto kept = log.drop(batch, result);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].mapping_id, "w2.state");
    EXPECT_EQ(result.fields_skipped, 1);
    EXPECT_EQ(result.details.at("txtWages2"), "skipped");
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Skipped w2.verify_wages: value kept failing Drake validation"}));
}

// A controller over the simulated desktop, the menu window known, counting the scans it makes.
struct Controller {
    SimulatedDrake s{/*auto_advance=*/false};
    std::shared_ptr<drake::PoisonedFieldLog> poisoned = std::make_shared<drake::PoisonedFieldLog>();
    std::shared_ptr<dialogs::PauseSignal> signal = std::make_shared<dialogs::PauseSignal>();
    int menu_asks = 0;
    std::shared_ptr<dialogs::PauseController> pause;
    LogCapture logs;

    Controller() {
        s.drake.open_return("DOE, JANE");
        poisoned->set_active_form("1");
        pause = std::make_shared<dialogs::PauseController>(
            s.seams, poisoned, [] { return std::optional<drake::ProcessId>(sim::drake_tax::DEFAULT_PID); },
            [this]() -> drake::MaybeElement {
                ++menu_asks;
                return s.element(s.drake.menu());
            });
    }
};

TEST(PauseController, TheDeepScanRunsOncePerBatchOfWrites) {
    Controller c;
    FormResult result;
    EXPECT_FALSE(c.pause->pause_if_blocking_dialog(result, "post_close", "1"));
    EXPECT_EQ(c.menu_asks, 1);
    EXPECT_FALSE(c.pause->pause_if_blocking_dialog(result, "post_close", "1"));  // nothing written since
    EXPECT_EQ(c.menu_asks, 1);
    EXPECT_EQ(count_of(c.logs.take(), "skipped pause scan phase=post_close form=1 \u2014 nothing committed"), 1);

    // Asked for, the scan runs; the same windows showing as at the last one, it ends there.
    c.pause->require_scan();
    EXPECT_FALSE(c.pause->pause_if_blocking_dialog(result, "post_close", "1"));
    EXPECT_EQ(count_of(c.logs.take(), "skipped pause scan"), 1);  // the one above alone
    EXPECT_EQ(c.menu_asks, 1);

    c.s.drake.show_dialog(DialogKind::UnknownModal);
    result.record(drake::OUTCOME_WRITTEN, "txtA");
    EXPECT_TRUE(c.pause->pause_if_blocking_dialog(result, "post_field_write", "1"));
    EXPECT_EQ(c.menu_asks, 2);
    EXPECT_TRUE(result.user_pause_required);
    EXPECT_EQ(result.pause_dialog->rule_id, "unknown_modal");
    EXPECT_EQ(result.pause_phase, "post_field_write");
    EXPECT_TRUE(result.pause_raised_monotonic.has_value());
}

// A scan that could not look is no proof: it is tried again with a longer budget, waiting on the
// scan still walking; when Drake still does not answer, the run pauses on the unanswered check and no
// marker is stored, so the same counters scan again at the next checkpoint.
TEST(PauseController, AnUnansweredScanPausesAndStoresNoMarker) {
    Controller c;
    c.s.drake.main_window()->enabled = false;  // forces the deep scan; the live check reads nothing
    c.s.desktop->block_ui_thread(sim::drake_tax::DEFAULT_PID);
    FormResult result;
    auto first = std::async(std::launch::async, [&] { return c.pause->pause_if_blocking_dialog(result, "post_close", "1"); });
    ASSERT_TRUE(c.s.desktop->wait_for_blocked_callers(1));
    ASSERT_TRUE(c.s.clock->wait_for_sleepers(1));
    // The last try's budget: twice and twice again the first's, from the scan's start.
    c.s.clock->advance(drake::timed_call::seconds(dialogs::DIALOG_SCAN_STALL_SECONDS * 4));
    EXPECT_TRUE(first.get());
    ASSERT_TRUE(result.pause_dialog);
    EXPECT_EQ(result.pause_dialog->rule_id, dialogs::SCAN_UNANSWERED_RULE_ID);
    EXPECT_EQ(result.pause_dialog->message_preview, "Drake did not answer the dialog check; try again shortly.");
    EXPECT_EQ(result.pause_phase, "post_close");
    EXPECT_EQ(c.menu_asks, dialogs::DIALOG_SCAN_TRIES);
    EXPECT_EQ(c.pause->scan(), dialogs::DialogScan::unknown());  // the abandoned scan still walks

    FormResult again;
    EXPECT_TRUE(c.pause->pause_if_blocking_dialog(again, "post_close", "1"));
    EXPECT_EQ(count_of(c.logs.take(), "nothing committed"), 0);
    c.s.desktop->release_ui_thread(sim::drake_tax::DEFAULT_PID);
    EXPECT_TRUE(c.s.wait_for_abandoned_calls());
    // Drake answers again: the checkpoint looks once more and passes.
    FormResult answered;
    EXPECT_FALSE(c.pause->pause_if_blocking_dialog(answered, "post_close", "1"));
    EXPECT_FALSE(answered.user_pause_required);
}

TEST(PauseController, TheLiveCheckAnsweringSkipsTheDeepScan) {
    Controller c;
    c.s.drake.show_dialog(DialogKind::RequiredFields);
    const auto scan = c.pause->scan();
    ASSERT_TRUE(scan.is_found());
    EXPECT_EQ(scan.dialog->rule_id, "required_fields_efile");
    EXPECT_EQ(c.menu_asks, 0);
}

// After a look that saw only Drake's chrome, the next one asks Win32 which windows show and stops
// there while they are the same; a window that appears, or one that was there hidden and is shown,
// is still caught by that next look.
TEST(PauseController, TheLookAfterACommitStopsAtTheShownWindowsWhileNothingNewShows) {
    for (const bool shown_later : {false, true}) {
        Controller c;
        sim::NodePtr hidden;
        if (shown_later) {
            hidden = c.s.drake.show_dialog(DialogKind::DataEntryHelp);
            hidden->visible = false;
        }
        EXPECT_EQ(c.pause->live_dialog(), std::nullopt) << shown_later;
        c.s.desktop->reset_uia_calls();
        c.s.desktop->reset_win32_calls();
        EXPECT_EQ(c.pause->live_dialog(), std::nullopt) << shown_later;
        EXPECT_EQ(c.s.desktop->uia_calls(), 0u) << shown_later;
        EXPECT_EQ(c.s.desktop->win32_calls(), 1u + c.s.desktop->top_level_windows().size()) << shown_later;

        if (shown_later) {
            hidden->visible = true;
        } else {
            c.s.drake.show_dialog(DialogKind::DataEntryHelp);
        }
        const auto seen = c.pause->live_dialog();
        ASSERT_TRUE(seen) << shown_later;
        EXPECT_EQ(seen->rule_id, dialogs::DATA_ENTRY_HELP_RULE_ID) << shown_later;
    }

    // The scan that must tell also reads Drake's main window: disabled, something holds Drake though no
    // new window shows, and the whole scan runs.
    Controller c;
    EXPECT_FALSE(c.pause->scan().is_found());
    EXPECT_FALSE(c.pause->scan().is_found());
    EXPECT_EQ(c.menu_asks, 1);
    c.s.drake.main_window()->enabled = false;
    c.pause->scan();
    EXPECT_EQ(c.menu_asks, 2);
    EXPECT_NE(c.logs.take().find("Drake's main window is disabled"), std::string::npos);
}

// The Help window is Drake's refusal of the field whose commit came last before the window was seen,
// by the result's record of commits; with nothing on record before it (or no time to judge by) no
// field is blamed, whatever was written last.
TEST(PauseController, AWatcherHelpPauseBlamesTheFieldWhoseCommitRaisedIt) {
    using lumenook::common::SteadyTime;
    const auto at = [](int ms) { return SteadyTime{std::chrono::milliseconds(ms)}; };
    struct Case {
        const char* name;
        dialogs::BlockingDialog dialog;
        std::vector<drake::FieldCommit> commits;
        std::optional<SteadyTime> seen;
        std::optional<std::string> already_rejected;
        std::set<std::string> poisoned;
    };
    const auto help = dialogs::canned_help_dialog("Fix the date.");
    const auto prompt = dialogs::canned_required_fields_dialog("Drake 2025 - Data Entry", "#32770", "x");
    const std::vector<drake::FieldCommit> commits = {{"taxpayer.last_name", at(100)}, {"taxpayer.dob", at(500)}};
    const std::vector<Case> cases = {
        {"Help blames the commit before it", help, commits, at(300), std::nullopt,
         {"taxpayer.last_name", "taxpayer.verify_last_name"}},
        {"a rejection already recorded", help, commits, at(300), "taxpayer.ssn", {}},
        {"no commit on record blames nobody", help, {}, at(300), std::nullopt, {}},
        {"no time to judge by blames nobody", help, commits, std::nullopt, std::nullopt, {}},
        {"the required-fields prompt blames nobody", prompt, commits, at(300), std::nullopt, {}},
    };
    for (const auto& k : cases) {
        Controller c;
        FormResult result;
        EXPECT_FALSE(c.pause->pause_if_watcher_signal(result, "post_field_write", "1")) << k.name;  // no signal yet
        c.pause->set_pause_signal(c.signal);
        EXPECT_FALSE(c.pause->pause_if_watcher_signal(result, "post_field_write", "1")) << k.name;  // not active
        c.signal->request(k.dialog, k.seen);
        result.last_written_mapping_id = "taxpayer.dob";
        result.commits = k.commits;
        result.rejected_mapping_id = k.already_rejected;
        EXPECT_TRUE(c.pause->pause_if_watcher_signal(result, "post_field_write", "1")) << k.name;
        EXPECT_EQ(result.pause_dialog, k.dialog) << k.name;
        EXPECT_EQ(c.poisoned->for_form("1"), k.poisoned) << k.name;
        EXPECT_EQ(result.rejected_mapping_id, k.already_rejected ? k.already_rejected
                                              : k.poisoned.empty() ? std::nullopt
                                                                   : std::optional<std::string>("taxpayer.last_name"))
            << k.name;
    }
}

TEST(PauseController, AWritersPauseIsAlwaysReported) {
    {
        Controller c;
        FormResult result;
        c.pause->flag_validation_pause(result, "post_field_write", std::nullopt);
        EXPECT_TRUE(result.user_pause_required);
        EXPECT_EQ(result.pause_dialog->rule_id, "data_entry_help");
        EXPECT_EQ(result.pause_dialog->message_preview, dialogs::SYNTHESIZED_HELP_TEXT);
        EXPECT_EQ(count_of(c.logs.take(), "validation pause with no live dialog phase=post_field_write trigger=None"), 1);
    }
    {
        Controller c;
        FormResult result;
        c.pause->flag_validation_pause(result, "post_field_write", "w2.box1", "Drake disabled the remaining boxes.");
        EXPECT_EQ(result.pause_dialog->message_preview, "Drake disabled the remaining boxes.");
        EXPECT_EQ(result.rejected_mapping_id, "w2.box1");
        EXPECT_EQ(c.poisoned->for_form("1"), (std::set<std::string>{"w2.box1", "w2.verify_box1"}));
    }
    {
        Controller c;
        c.pause->set_pause_signal(c.signal);
        c.signal->request(dialogs::canned_help_dialog("From the watcher."));
        FormResult result;
        c.pause->flag_validation_pause(result, "post_field_write", "a.b");
        EXPECT_EQ(result.pause_dialog->message_preview, "From the watcher.");
        const auto kept = dialogs::canned_help_dialog("Already here.");
        result.pause_dialog = kept;
        c.pause->flag_validation_pause(result, "post_field_write", "a.b");
        EXPECT_EQ(result.pause_dialog, kept);
    }
}

TEST(PauseController, TheFirstPauseMarkIsKept) {
    Controller c;
    FormResult result;
    c.pause->flag_validation_pause(result, "post_field_write", std::nullopt);
    const auto first = result.pause_raised_monotonic;
    c.s.clock->advance(drake::timed_call::seconds(5.0));
    dialogs::mark_pause_raised(result, *c.s.clock);
    c.pause->set_pause_signal(c.signal);
    c.signal->request(dialogs::canned_help_dialog());
    c.pause->pause_if_watcher_signal(result, "post_close", "1");
    EXPECT_EQ(result.pause_raised_monotonic, first);
    EXPECT_TRUE(dialogs::stop_if_paused(result));
}

TEST(PauseController, TheSignalIsReachedOnlyWhileAttached) {
    Controller c;
    EXPECT_FALSE(static_cast<bool>(c.pause->pause_check()));
    EXPECT_FALSE(c.pause->setup_dialog_if_any().has_value());
    c.pause->clear_signal();  // nothing attached: nothing to do
    c.pause->set_pause_signal(c.signal);
    const auto check = c.pause->pause_check();
    EXPECT_FALSE(check());
    c.signal->request(dialogs::build_new_return_setup_stalled_dialog());
    EXPECT_TRUE(check());
    EXPECT_EQ(c.pause->setup_dialog_if_any()->rule_id, "new_return_setup_stalled");
    c.pause->clear_signal();
    EXPECT_FALSE(check());
    EXPECT_FALSE(c.pause->setup_dialog_if_any().has_value());
}

}  // namespace

#include <future>

#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
using sim::drake_tax::ControlModel;
using sim::drake_tax::DialogKind;
using sim::drake_tax::ScreenModel;

struct Enrich {
    SimulatedDrake s{/*auto_advance=*/false};
    LogCapture logs;

    dialogs::WindowInfo info_of(const sim::NodePtr& window) const {
        for (const auto& info : dialogs::enumerate_top_level_windows(s.desktop->win32().get()))
            if (info.hwnd == window->hwnd) return info;
        return {};
    }
    // A screen with ten boxes, the required one ("txtDob", mapped to taxpayer.dob) left empty.
    sim::NodePtr open_screen_with_a_required_box() {
        std::vector<ControlModel> controls;
        for (int i = 0; i < 10; ++i) controls.push_back({.auto_id = "txt" + std::to_string(i), .value = "x"});
        controls[3] = {.auto_id = "txtDob", .value = "", .required = true};
        s.drake.open_return("DOE, JANE", {}, {ScreenModel{.nav_aid = "btn1", .tabs = {"Screen 1"}, .controls = controls}});
        return s.drake.open_screen("btn1");
    }
    const dialogs::FieldMaps maps{{"screen 1", {{"txtDob", "taxpayer.dob"}}}};
};

TEST(Enrichment, TheWatchedHelpWindowGivesDrakesSentence) {
    struct Case {
        const char* name;
        std::string message;
        bool uia_fails;
        std::optional<std::string> preview;  // nothing: the watcher keeps its own dialog
    };
    const std::string long_message(800, 'v');
    const std::string sentence = "The value entered for the ZIP code does not match the state entered for this address.";
    const std::vector<Case> cases = {
        {"read through UI Automation, cut to 500", long_message, false, long_message.substr(0, 500)},
        {"UI Automation fails: the longest child text", sentence, true, sentence},
        {"only short texts", "Bad ZIP code.", true, std::nullopt},
    };
    for (const auto& c : cases) {
        Enrich e;
        e.s.drake.open_return("DOE, JANE");
        const auto help = e.s.drake.show_dialog(DialogKind::DataEntryHelp, {.message = c.message, .body_reads_fail = c.uia_fails});
        const auto dialog = dialogs::enrich_watched_dialog(e.s.seams, "data_entry_help", e.info_of(help), {});
        EXPECT_EQ(dialog ? std::optional(dialog->message_preview) : std::nullopt, c.preview) << c.name;
        if (dialog) {
            EXPECT_EQ(dialog->rule_id, "data_entry_help");
            EXPECT_EQ(dialog->title, dialogs::DATA_ENTRY_HELP_TITLE);
        }
        if (c.uia_fails && c.preview) {
            EXPECT_EQ(count_of(e.logs.take(), "read_help_dialog_message: read 85 char(s) via Win32"), 1) << c.name;
        }
    }
}

TEST(Enrichment, AtThePauseTheHelpTextIsReadFromTheBoundDrakeOnly) {
    Enrich e;
    e.s.drake.open_return("DOE, JANE");
    sim::drake_tax::DrakeTax last_year(e.s.desktop, 777, "Drake 2024 Tax Software");
    last_year.show_dialog(DialogKind::DataEntryHelp, {.message = "Last year's Drake refused a date here."});
    const auto canned = dialogs::canned_help_dialog();
    EXPECT_EQ(dialogs::enrich_help_dialog(e.s.seams, canned, {}), canned);

    e.s.drake.show_dialog(DialogKind::DataEntryHelp, {.message = "The date of birth is after the date of death."});
    const auto live = dialogs::enrich_help_dialog(e.s.seams, canned, {});
    EXPECT_EQ(live.message_preview, "The date of birth is after the date of death.");
    EXPECT_EQ(live.user_action, canned.user_action);
}

TEST(Enrichment, OtherRulesAreLeftAlone) {
    Enrich e;
    const auto lock = dialogs::DRAKE_SECURITY_LOCK_RULE.build_blocking_dialog(
        dialogs::snapshot_from_values({.title = "Drake 2025 Tax Security", .class_name = "Window"}));
    EXPECT_EQ(dialogs::enrich_help_dialog(e.s.seams, lock, e.maps), lock);
    EXPECT_FALSE(dialogs::enrich_watched_dialog(e.s.seams, "drake_security_lock", {}, e.maps).has_value());
}

TEST(Enrichment, TheRequiredFieldsPromptNamesTheHighlightedFields) {
    Enrich e;
    e.open_screen_with_a_required_box();
    const auto prompt = e.s.drake.show_dialog(DialogKind::RequiredFields);
    const auto watched = dialogs::enrich_watched_dialog(e.s.seams, "required_fields_efile", e.info_of(prompt), e.maps);
    ASSERT_TRUE(watched.has_value());
    EXPECT_EQ(watched->message_preview, std::string(dialogs::REQUIRED_FIELDS_TEXT) +
                                            "\n\nDrake highlighted: Taxpayer date of birth");

    const auto canned = dialogs::canned_required_fields_dialog("Drake 2025 - Data Entry", "#32770", "Drake's words.");
    EXPECT_EQ(dialogs::enrich_help_dialog(e.s.seams, canned, e.maps).message_preview,
              "Drake's words.\n\nDrake highlighted: Taxpayer date of birth");
    auto without_preview = canned;
    without_preview.message_preview.clear();
    EXPECT_EQ(dialogs::enrich_help_dialog(e.s.seams, without_preview, e.maps).message_preview,
              "Drake highlighted: Taxpayer date of birth");
}

TEST(Enrichment, TwoEnabledScreensNameNothing) {
    Enrich e;
    e.open_screen_with_a_required_box();
    e.s.drake.open_screen("btn1");
    EXPECT_FALSE(dialogs::resolve_active_screen_window(*e.s.seams).has_value());
    EXPECT_EQ(count_of(e.logs.take(), "required_fields: 2 screen window(s), 2 enabled -- not naming fields"), 1);
}

// The screen behind the prompt does not answer: the watcher's read gives up at 3.0 s and the canned
// dialog stands; a pause-time read started while that read still hangs is refused.
TEST(Enrichment, AHungRequiredFieldsReadLeavesTheCannedDialogAndRefusesTheNext) {
    Enrich e;
    e.open_screen_with_a_required_box();
    const auto prompt = e.s.drake.show_dialog(DialogKind::RequiredFields);
    const auto info = e.info_of(prompt);
    e.s.desktop->block_ui_thread(sim::drake_tax::DEFAULT_PID);
    auto watched = std::async(std::launch::async, [&] {
        return dialogs::enrich_watched_dialog(e.s.seams, "required_fields_efile", info, e.maps);
    });
    ASSERT_TRUE(e.s.desktop->wait_for_blocked_callers(1));
    ASSERT_TRUE(e.s.clock->wait_for_sleepers(1));
    e.s.clock->advance(drake::timed_call::seconds(3.0));
    EXPECT_FALSE(watched.get().has_value());

    const auto canned = dialogs::canned_required_fields_dialog("Drake 2025 - Data Entry", "#32770", dialogs::REQUIRED_FIELDS_TEXT);
    EXPECT_EQ(dialogs::enrich_help_dialog(e.s.seams, canned, e.maps), canned);
    e.s.desktop->release_ui_thread(sim::drake_tax::DEFAULT_PID);
    ASSERT_TRUE(e.s.wait_for_abandoned_calls());
    const auto lines = e.logs.take();
    EXPECT_EQ(count_of(lines, "WARNING read_help_dialog_message: read timed out after 3.0s"), 1) << lines;
    EXPECT_EQ(count_of(lines, "WARNING guarded UIA read skipped: a previous timed-out read is still active"), 1) << lines;
}

}  // namespace

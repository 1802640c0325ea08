// Per-form sequencing, the fill passes' payloads, the resume test and the post-run cleanup, through
// the Drake adapter on the simulated Drake.
#include <stop_token>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/cleanup.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/surface_nav.hpp"
#include "lumenook_desktop/automation/drake/tab_passes.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace contracts = lumenook_desktop::contracts;
namespace dt = sim::drake_tax;
using drake::surface::DrakeSurface;
using drake::surface::DrakeSurfaceKind;

contracts::DesktopFieldGroup group(std::vector<contracts::DesktopFieldValue> fields,
                                   std::vector<std::pair<std::string, std::vector<contracts::DesktopFieldValue>>> subs = {}) {
    contracts::DesktopFieldGroup g;
    g.fields = std::move(fields);
    g.sub_screens.items = std::move(subs);
    return g;
}

contracts::DesktopFormResponse w2_payload() {
    contracts::DesktopFormResponse p;
    p.form_code = "W2";
    p.screen.nav_target = {.value = "btnW2"};
    p.screen.signal_key = "W2 - Wages";
    contracts::DesktopRecordListConfig list;
    list.mode = "existing_forms";
    list.match_field = "w2.employer_name";
    list.verify_field = "w2.employer_ein";
    list.detail_match_fields = {"w2.employer_ein"};
    list.window_title_contains = "Existing Forms List - W2";
    p.screen.record_list = list;
    p.fields = {{"w2.top", "1", false}};
    p.rows = {group({{"w2.employer_ein", "12-3456789", false}, {"w2.employer_name", "ACME", false}, {"w2.wages", "5", false}},
                    {{"W2_STATE", {{"w2.state", "MN", false}}}}),
              group({{"w2.employer_name", "BETA", false}, {"w2.wages", "7", false}})};
    return p;
}

TEST(TabPasses, PassOneDropsSubScreenValuesAndPassTwoKeepsOnlyIdentityAndSubScreenValues) {
    const auto payload = w2_payload();
    EXPECT_TRUE(drake::tab_passes::has_sub_screen_values(payload));
    auto plain = payload;
    plain.rows[0].sub_screens = {};
    EXPECT_FALSE(drake::tab_passes::has_sub_screen_values(plain));

    const auto first = drake::tab_passes::main_tab_pass(payload);
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_TRUE(first.rows[0].sub_screens.empty());
    EXPECT_EQ(first.rows[0].fields.size(), 3u);
    EXPECT_EQ(first.fields.size(), 1u);

    const auto second = drake::tab_passes::sub_screen_pass(payload);
    ASSERT_EQ(second.rows.size(), 2u);  // every group, in order, the one without sub-screen values too
    EXPECT_TRUE(second.fields.empty());
    ASSERT_EQ(second.rows[0].fields.size(), 2u);
    EXPECT_EQ(second.rows[0].fields[0].mapping_id, "w2.employer_ein");
    EXPECT_EQ(second.rows[0].fields[1].mapping_id, "w2.employer_name");
    EXPECT_EQ(second.rows[0].sub_screens.size(), 1u);
    ASSERT_EQ(second.rows[1].fields.size(), 1u);
    EXPECT_EQ(second.rows[1].fields[0].mapping_id, "w2.employer_name");
}

TEST(ResumeTest, EachSurfaceKindMatchesOnlyByItsOwnRule) {
    ScaledDrake s;
    const auto menu = s.drake.open_return("DOE, JANE", {},
                                          {{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}, .controls = {{.auto_id = "W2_EIN"}}},
                                           {.nav_aid = "btnOther", .tabs = {"1 - W2 - Wages"}, .controls = {{.auto_id = "X"}}}});
    drake::DrakeDesktopAdapter adapter(s.seams);
    const auto& context = adapter.run_context();
    const auto payload = w2_payload();
    const auto detail = [&](const std::string& nav) {
        const auto screen = s.element(s.drake.open_screen(nav));
        return DrakeSurface{.kind = DrakeSurfaceKind::DETAIL_FORM, .host = screen, .tax_screen = screen, .title = ""};
    };
    const auto picker = [&](const std::string& title) {
        return DrakeSurface{.kind = DrakeSurfaceKind::EXISTING_FORMS_PICKER, .host = s.element(menu), .title = title};
    };
    auto grid_detail = payload;
    grid_detail.screen.record_list->mode = "grid_detail";
    struct Case {
        const char* name;
        DrakeSurface landed;
        const contracts::DesktopFormResponse* form;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"detail with the signal", detail("btnW2"), &payload, true},
        {"detail whose signal only matches without its prefix", detail("btnOther"), &payload, false},
        {"picker with the list's title", picker("Existing Forms List - W2"), &payload, true},
        {"picker with another title", picker("Existing Forms List - 1099"), &payload, false},
        {"grid list of an existing_forms list", {.kind = DrakeSurfaceKind::GRID_LIST}, &payload, false},
        {"grid list of a grid_detail list", {.kind = DrakeSurfaceKind::GRID_LIST}, &grid_detail, true},
        {"unknown", {.kind = DrakeSurfaceKind::UNKNOWN}, &payload, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drake::surface_nav::surface_matches_paused_form(context, c.landed, *c.form, c.form->screen), c.matches)
            << c.name;
}

// Form "1" reuses an open Name and Address screen; the same screen on another tab is reached afresh.
TEST(ResumeTest, TheNameAndAddressScreenIsReusedOnlyOnItsOwnTab) {
    for (const bool other_tab : {false, true}) {
        ScaledDrake s;
        s.drake.open_return("DOE, JANE", {},
                            {{.nav_aid = "btnScreen1",
                              .tabs = {"1 - Name and Address", "Dependents"},
                              .tab_aids = {"TAB_1_0", "TAB_1_1"},
                              .controls = {{.auto_id = "txtFirstName"}}}});
        const auto screen = s.drake.open_screen("btnScreen1");
        if (other_tab) {
            const auto tab = s.desktop->find_by_auto_id("TAB_1_1", screen);
            std::lock_guard lock(s.desktop->mutex());
            for (const auto& sibling : tab->parent.lock()->children) sibling->selected = false;
            tab->selected = true;
        }
        drake::DrakeDesktopAdapter adapter(s.seams);
        ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);
        contracts::DesktopFormResponse form;
        form.form_code = "1";
        form.screen.signal_key = "1 - Name and Address";
        const auto reused = drake::surface_nav::try_reuse_active_name_address_surface(adapter.run_context(), form, form.screen);
        EXPECT_EQ(reused.has_value(), !other_tab);
        EXPECT_FALSE(screen->dead);  // the question changes nothing in Drake
    }
}

// A cancel before navigation, and K199 without rows, answer an empty result and leave Drake alone.
TEST(Sequencing, ACancelBeforeNavigationAndARowlessK199LeaveDrakeUntouched) {
    ScaledDrake s;
    s.drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}, .controls = {{.auto_id = "W2_EIN"}}}});
    const auto open = s.drake.open_screen("btnW2");
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);
    std::stop_source cancelled;
    cancelled.request_stop();
    auto k199 = w2_payload();
    k199.form_code = "K199";
    k199.rows.clear();
    struct Case {
        const char* name;
        contracts::DesktopFormResponse form;
        std::stop_token cancel;
    };
    for (const auto& c : {Case{"cancelled", w2_payload(), cancelled.get_token()}, Case{"K199 without rows", k199, {}}}) {
        const auto before = s.desktop->recorder().size();
        const auto result = adapter.execute_form(c.form, c.cancel, {});
        EXPECT_TRUE(result.success()) << c.name;
        EXPECT_EQ(result.fields_written + result.fields_skipped, 0) << c.name;
        EXPECT_FALSE(result.user_pause_required) << c.name;
        EXPECT_EQ(s.desktop->recorder().size(), before) << c.name;
        EXPECT_FALSE(open->dead) << c.name;
    }
}

// What the run's status says while a form runs: each step as it begins, last the entry of the values,
// for a first pass and for a resumed one.
TEST(Sequencing, TheNarrationFollowsTheFormUpToTheEntryOfItsValues) {
    ScaledDrake s;
    s.drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}, .controls = {{.auto_id = "W2_EIN"}}}});
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);
    contracts::DesktopFormResponse form;
    form.form_code = "W2";
    form.screen.nav_target = {.value = "btnW2"};
    form.screen.signal_key = "W2 - Wages";
    form.screen.fields.items = {{"w2.employer_ein", {.locator = {.value = "W2_EIN"}, .control_type = "Edit"}}};
    form.fields = {{"w2.employer_ein", "12-3456789", false}};
    std::vector<std::string> said;
    const auto narrate = [&said](const std::string& step) { said.push_back(step); };

    const auto first = adapter.execute_form(form, {}, narrate);
    EXPECT_EQ(first.fields_written, 1);
    EXPECT_EQ(said, (std::vector<std::string>{drake::surface_nav::NARRATE_CLOSING, drake::surface_nav::NARRATE_OPENING,
                                              drake::surface_nav::NARRATE_ENTERING}));
    said.clear();
    (void)adapter.resume_form(form, {}, narrate);
    EXPECT_EQ(said.back(), drake::surface_nav::NARRATE_ENTERING);
}

TEST(Cleanup, WithoutADataEntryMenuTheCleanupAnswersAnEmptyResult) {
    ScaledDrake s;
    s.drake.launch();
    drake::DrakeDesktopAdapter adapter(s.seams);
    const auto result = adapter.cleanup_after_run({});
    EXPECT_TRUE(result.success());
    EXPECT_FALSE(result.user_pause_required);
}

// A screen held open by the required-fields prompt: the first cleanup pauses for the preparer, the
// second leaves the screen through the prompt's Cancel and reports what Drake still wants.
TEST(Cleanup, TheRequiredFieldsPromptPausesOnceAndIsThenExitedThroughCancel) {
    ScaledDrake s;
    s.drake.open_return("DOE, JANE", {},
                        {{.nav_aid = "btnDep",
                          .tabs = {"Dependents"},
                          .controls = {{.auto_id = "txtFirst"}, {.auto_id = "txtDob", .required = true}}}});
    const auto screen = s.drake.open_screen("btnDep");
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);

    const auto first = adapter.cleanup_after_run({});
    EXPECT_TRUE(first.user_pause_required);
    EXPECT_EQ(first.pause_phase, drake::PAUSE_PHASE_POST_RUN_CLOSE);
    ASSERT_TRUE(first.pause_dialog);
    EXPECT_EQ(first.pause_dialog->rule_id, drake::dialogs::REQUIRED_FIELDS_EFILE_RULE.id);
    EXPECT_TRUE(adapter.run_context().flags->cleanup_dismiss_attempted);
    EXPECT_FALSE(screen->dead);

    const auto second = adapter.cleanup_after_run({});
    EXPECT_FALSE(second.user_pause_required);
    EXPECT_FALSE(second.pause_dialog);
    EXPECT_EQ(second.errors, std::vector<std::string>{
                                 "Return is missing required e-file fields (Required fields for e-file); QuikPass filled "
                                 "all available forms and exited the screen without them."});
    EXPECT_TRUE(screen->dead);
    EXPECT_EQ(s.drake.records("btnDep").size(), 1u);  // Cancel left the screen and kept what it held
    EXPECT_TRUE(drake::connection::list_tax_windows(adapter.run_context().menu()).empty());
}

// The last screen's box still holds focus with a value Drake refuses: closing the screen makes Drake
// answer with its Help window once every screen has gone, and the cleanup pauses on it rather than
// calling the menu restored.
TEST(Cleanup, AHelpWindowRaisedAsTheLastScreenClosesPausesTheCleanup) {
    ScaledDrake s;
    s.drake.open_return("DOE, JANE", {},
                        {{.nav_aid = "btnScreen1",
                          .tabs = {"1 - Name and Address"},
                          .controls = {{.auto_id = "txtOccupation", .refuses = {"PILOT"}}}}});
    const auto screen = s.drake.open_screen("btnScreen1");
    const auto box = s.element(s.desktop->find_by_auto_id("txtOccupation", screen));
    drake::focus_free::take_wpf_focus_or_raise(box);
    drake::focus_free::set_value_or_raise(box, "PILOT");
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);

    const auto result = adapter.cleanup_after_run({});
    EXPECT_TRUE(screen->dead);
    EXPECT_TRUE(result.user_pause_required);
    EXPECT_EQ(result.pause_phase, drake::PAUSE_PHASE_POST_RUN_CLOSE);
    ASSERT_TRUE(result.pause_dialog);
    EXPECT_EQ(result.pause_dialog->rule_id, drake::dialogs::DATA_ENTRY_HELP_RULE_ID);
}

// A prompt that stays up with no screen left to close: each cleanup looks for it afresh, so the second
// one does not call the menu restored while the prompt is still there.
TEST(Cleanup, APromptWithoutAScreenBehindItIsSeenByEveryCleanup) {
    ScaledDrake s;
    s.drake.open_return("DOE, JANE");
    const auto prompt = s.drake.show_dialog(dt::DialogKind::RequiredFields);
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, false).ok);

    const auto first = adapter.cleanup_after_run({});
    EXPECT_TRUE(first.user_pause_required);
    ASSERT_TRUE(first.pause_dialog);
    EXPECT_EQ(first.pause_dialog->rule_id, drake::dialogs::REQUIRED_FIELDS_EFILE_RULE.id);

    const auto second = adapter.cleanup_after_run({});
    EXPECT_FALSE(second.user_pause_required);
    ASSERT_EQ(second.errors.size(), 1u);
    EXPECT_NE(second.errors[0].find("Return is missing required e-file fields"), std::string::npos);
    EXPECT_TRUE(prompt->dead);
}

// A cleanup pause on a dialog without an exit button stays a pause every time; the exit is never tried.
TEST(Cleanup, ADialogWithoutAnExitButtonPausesEveryTime) {
    ScaledDrake s;
    drake::DrakeDesktopAdapter adapter(s.seams);
    auto dialog = drake::dialogs::canned_help_dialog();
    ASSERT_FALSE(dialog.cleanup_dismiss_auto_id);
    for (int attempt = 0; attempt < 2; ++attempt) {
        drake::FormResult result;
        result.user_pause_required = true;
        result.pause_dialog = dialog;
        drake::cleanup::resolve_post_run_pause(adapter.run_context(), result);
        EXPECT_TRUE(result.user_pause_required) << attempt;
        EXPECT_EQ(result.pause_dialog, dialog) << attempt;
        EXPECT_TRUE(result.errors.empty()) << attempt;
    }
    EXPECT_FALSE(adapter.run_context().flags->cleanup_dismiss_attempted);
}

}  // namespace

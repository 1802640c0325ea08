// The pop-up policy, the settling of a screen Drake left, give-up sentences and the form issue log.
#include "lumenook_desktop/server/runner_popups.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"
#include "testing/fake_adapters.hpp"

namespace lumenook_desktop::server::runner {
namespace {

using adapters::TraversalOutcome;
using contracts::FormIssueKind;

// The scripted adapter answering every traversal with `outcome`.
struct TraversingAdapter {
    explicit TraversingAdapter(std::optional<TraversalOutcome> outcome) {
        script->with([&](auto& a) {
            a.traversal = outcome;
            return 0;
        });
    }
    int calls() const { return script->count("desktop.traverse_blocking_dialog"); }
    std::shared_ptr<lumenook::testing::FakeScript> script =
        std::make_shared<lumenook::testing::FakeScript>(std::make_shared<lumenook::common::ManualClock>());
    lumenook::testing::FakeDrakeDesktopAdapter adapter{script};
};

BlockingDialog dialog(const std::string& rule_id) {
    BlockingDialog d;
    d.rule_id = rule_id;
    d.label = "Drake";
    d.message_preview = "Drake says no";
    return d;
}

contracts::DesktopFieldGroup record(const std::string& data_id, const std::string& name) {
    contracts::DesktopFieldGroup g;
    g.data_id = data_id;
    g.fields = {{"lender_name", name, false}, {"taxpayer.dob", "01/02/1980", false}};
    return g;
}

contracts::DesktopFormResponse mortgage_form(const std::vector<std::string>& ids) {
    contracts::DesktopFormResponse r;
    r.form_code = "1098";
    for (const auto& id : ids) r.rows.push_back(record(id, "Lender " + id));
    return r;
}

TEST(RunnerPopupsTest, TraversalsRecordWhatDrakeWanted) {
    struct Case {
        const char* name;
        bool auto_traverse;
        std::string rule_id;
        std::optional<std::string> rejected;
        TraversalOutcome outcome;
        bool attempted;
        std::optional<FormIssueKind> kind;
        std::vector<std::string> fields;
        std::optional<std::string> value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"automatic traversal off", false, "data_entry_help", "taxpayer.dob", {.ok = true, .continues_form = true},
         false, std::nullopt, {}, std::nullopt, ""},
        {"a rule no traversal handles", true, "prior_year", std::nullopt, {.ok = true}, false, std::nullopt, {},
         std::nullopt, ""},
        {"a refused value with its field", true, "data_entry_help", "taxpayer.dob",
         {.ok = true, .continues_form = true, .drake_message = "Invalid date"}, true, FormIssueKind::ValueRejected,
         {"Taxpayer date of birth"}, "01/02/1980",
         "Drake did not accept Taxpayer date of birth '01/02/1980': \"Invalid date\". The box was left blank."},
        {"a refused value whose field is not known", true, "data_entry_help", std::nullopt,
         {.ok = true, .continues_form = true}, true, FormIssueKind::ValueRejected, {"a value"}, "",
         "Drake did not accept a value ''. The box was left blank."},
        {"required fields with two unnamed", true, "required_fields_efile", std::nullopt,
         {.ok = true, .fields = {"EIN"}, .unnamed = 2}, true, FormIssueKind::DrakeNeedsData, {"EIN", "2 more fields"},
         std::nullopt, "Drake needs EIN and 2 more fields for Lender m1 before this return can e-file."},
        {"required fields with one unnamed", true, "required_fields_efile", std::nullopt,
         {.ok = true, .fields = {}, .unnamed = 1}, true, FormIssueKind::DrakeNeedsData, {"1 more field"},
         std::nullopt, "Drake needs 1 more field for Lender m1 before this return can e-file."},
        {"a traversal that failed at a step", true, "required_fields_efile", std::nullopt,
         {.ok = false, .failed_step = "Cancel did not close it"}, true, std::nullopt, {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormIssueLog issues;
        PopupPolicy policy(issues);
        policy.auto_traverse = c.auto_traverse;
        TraversingAdapter fake(c.outcome);
        FormResult result;
        result.user_pause_required = true;
        result.pause_dialog = dialog(c.rule_id);
        result.rejected_mapping_id = c.rejected;
        const auto outcome = policy.try_traverse(fake.adapter, result, mortgage_form({"m1", "m2"}), {});
        EXPECT_EQ(outcome.has_value(), c.attempted);
        EXPECT_EQ(fake.calls(), c.attempted ? 1 : 0);
        const auto recorded = issues.for_wire("1098");
        ASSERT_EQ(recorded.size(), c.kind ? 1u : 0u);
        if (!c.kind) continue;
        EXPECT_EQ(recorded[0].kind, *c.kind);
        EXPECT_EQ(recorded[0].fields, c.fields);
        EXPECT_EQ(recorded[0].value, c.value);
        EXPECT_EQ(recorded[0].message, c.message);
        EXPECT_EQ(recorded[0].record_label, "Lender m1");
    }
}

TEST(RunnerPopupsTest, ASeventhTraversableDialogOnOneFormIsNoLongerTraversed) {
    FormIssueLog issues;
    PopupPolicy policy(issues);
    policy.auto_traverse = true;
    TraversingAdapter fake(TraversalOutcome{.ok = false, .failed_step = "stuck"});  // failures count too
    FormResult result;
    result.pause_dialog = dialog("data_entry_help");
    for (int i = 0; i < 7; ++i) policy.try_traverse(fake.adapter, result, mortgage_form({"m1"}), {});
    EXPECT_EQ(fake.calls(), MAX_TRAVERSALS_PER_FORM);
    EXPECT_FALSE(policy.may_traverse(result.pause_dialog, "1098"));
    EXPECT_TRUE(policy.may_traverse(result.pause_dialog, "W2"));
}

// Five mortgage records that each lack the same required value get in one per serving; a serving that
// enters nothing more ends the form and lists the rest.
TEST(RunnerPopupsTest, ALeftScreenIsServedAgainWhileEachPassEntersAnotherRecord) {
    FormIssueLog issues;
    PopupPolicy policy(issues);
    std::vector<std::string> remaining = {"m1", "m2", "m3", "m4", "m5"};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        FormResult result;
        result.fields_failed = 1;
        result.add_error("lender_ein: Drake raised a validation dialog", /*is_retryable=*/false);
        result.active_data_id = remaining.front();
        result.active_group_index = 0;
        const auto response = mortgage_form(remaining);
        EXPECT_TRUE(policy.settle_left_screen(result, response));
        // Settled as warnings: nothing to retry, and the record Drake stopped on counts as entered.
        EXPECT_TRUE(result.errors.empty());
        EXPECT_EQ(result.warnings, std::vector<std::string>{"lender_ein: Drake raised a validation dialog"});
        EXPECT_EQ(result.fields_failed, 0);
        EXPECT_EQ(result.fields_skipped, 1);
        EXPECT_TRUE(result.retryable);
        EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{remaining.front()});
        remaining.erase(remaining.begin());
    }
    // A serving that names no record and leaves as many unentered as the last one (m4 and m5, with
    // m3 taken as the record it paused on) ends the form and lists the rest.
    FormResult stuck;
    EXPECT_FALSE(policy.settle_left_screen(stuck, mortgage_form({"m3", "m4", "m5"})));
    const auto listed = issues.for_wire("1098");
    ASSERT_EQ(listed.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(listed[i].kind, FormIssueKind::FormGivenUp);
        EXPECT_EQ(listed[i].data_id, remaining[i]);
        EXPECT_EQ(listed[i].record_label, "Lender " + remaining[i]);
        EXPECT_EQ(listed[i].message.rfind("Not entered: Drake stopped this screen at another record", 0), 0u);
    }
}

TEST(RunnerPopupsTest, AGivenUpFormGetsTheSentenceOfTheFirstMatchingRule) {
    struct Case {
        std::vector<std::string> errors;
        std::optional<int> attempts;
        FormIssueKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"Navigation failed: no tab", "row 2 holds a different record"}, 3, FormIssueKind::RecordRefused,
         "Not entered: Drake already holds a different record where this one belongs, so it was not entered. Check "
         "the records on this screen in Drake."},
        {{"Unexpected screen: W2 shown"}, std::nullopt, FormIssueKind::FormGivenUp,
         "Not entered: Drake opened a different screen than the one this form belongs on."},
        {{"navigation failed"}, 3, FormIssueKind::FormGivenUp,  // the phrases match with their letter case
         "Not entered: Quik-Pass tried this screen 3 times and could not finish it."},
        {{}, std::nullopt, FormIssueKind::FormGivenUp, "Not entered: Quik-Pass could not finish this screen."},
    };
    for (const auto& c : cases) {
        const auto issue = give_up_issue("W2", c.errors, c.attempts);
        EXPECT_EQ(issue.kind, c.kind);
        EXPECT_EQ(issue.message, c.message);
    }
}

TEST(RunnerPopupsTest, TheIssueLogListsARepeatOnceAndDropDownMissesByTheirLabel) {
    FormIssueLog issues;
    PopupPolicy policy(issues);
    FormResult pass;
    pass.list_misses = {{"w2.employer_state", "ZZ"}};
    policy.record_list_misses("W2", pass);
    policy.record_list_misses("W2", pass);  // the same miss on a retry
    pass.list_misses = {{"w2.employer_state", "QQ"}};
    policy.record_list_misses("W2", pass);
    const auto listed = issues.for_wire("W2");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].message, "W2 employer state 'ZZ' is not in Drake's list. Pick it in Drake.");
    EXPECT_TRUE(issues.for_wire("1099INT").empty());
}

TEST(RunnerPopupsTest, RunDialogsSayWhatStoppedTheRun) {
    const auto failed = failed_traversal_dialog(dialog("required_fields_efile"), "Cancel did not close it");
    EXPECT_EQ(failed.message_preview, "Quik-Pass could not get past this by itself: Cancel did not close it\n\nDrake says no");
    EXPECT_EQ(failed.rule_id, "required_fields_efile");
    const auto unproven = surface_unproven_dialog("Drake's Data Entry menu could not be found.");
    EXPECT_EQ(unproven.rule_id, "surface_unproven");
    EXPECT_EQ(unproven.label, "Drake is not where Quik-Pass expects");
    EXPECT_EQ(unproven.message_preview, "Drake's Data Entry menu could not be found.");

    const std::vector<std::pair<std::string, std::string>> labels = {
        {"taxpayer.dob", "Taxpayer date of birth"}, {"w2.employer_zip", "W2 employer ZIP"}, {"spouse.ssn", "Spouse SSN"},
        {"", ""}, {"._", "._"}};
    for (const auto& [id, label] : labels) EXPECT_EQ(automation::drake::dialogs::humanise(id), label) << id;
}

}  // namespace
}  // namespace lumenook_desktop::server::runner

// The record check and the verdicts behind it: whose record an open detail form holds, judged by the
// back end when it answers one and by the sidecar's own rules when it does not, worded for the
// preparer with identifiers cut to their last four digits.
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"

#include "lumenook_desktop/automation/drake/detail_matcher.hpp"
#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "placement_fixture.hpp"

namespace {

using namespace sidecar_test;
namespace verdict = drake::detail_verdict;
namespace matcher = drake::detail_matcher;
namespace placement = drake::placement;

TEST(DetailVerdict, IdentifiersAreShownByTheirLastFourDigitsAndNamesWhole) {
    struct Case {
        std::string value;
        std::string masked;
    };
    for (const auto& c : std::vector<Case>{{"123", ""}, {"12-3456789", "\u20266789"}, {"***-**-4321", "\u20264321"}, {"", ""}})
        EXPECT_EQ(verdict::mask_identifier(c.value), c.masked) << c.value;
    const std::vector<contracts::DesktopDetailDifference> differences{
        {"w2.employer_ein", "id", "12-3456789", "98-7654321"},
        {"w2.employer_name", "name", "ACME   INC", " ACME\tINCORPORATED "},
        {"ein", "id", "123", "12"}};
    EXPECT_EQ(verdict::describe_differences(differences),
              "employer_ein: ours '\u20266789' vs Drake '\u20264321'; employer_name: ours 'ACME INC' vs Drake 'ACME "
              "INCORPORATED'; ein: ours '' vs Drake ''");
}

// The back end's verdict is taken as it comes; a back end that gives none leaves the local rules to
// decide, with one WARNING per check; what it is asked carries each group's identity values alone.
TEST(DetailVerdict, TheBackEndDecidesWhenItAnswersAndTheLocalRulesWhenItDoesNot) {
    const auto list = w2_record_list();
    const std::vector<contracts::DesktopFieldGroup> groups{group_a(), group_b()};
    const verdict::LiveValues live{{"w2.employer_ein", "98-7654321"}, {"w2.employer_name", "BETA LLC"}};
    std::vector<std::vector<contracts::DesktopResolveGroup>> asked;
    std::vector<contracts::DesktopDetailCheck> checks;
    std::optional<contracts::DesktopDetailDecision> canned;
    const drake::ResolveRowsCallback callback = [&](const std::string& form, const auto& resolve_groups, const auto& rows,
                                                    const contracts::DesktopDetailCheck* check) {
        EXPECT_EQ(form, "W2");
        EXPECT_TRUE(rows.empty());
        asked.push_back(resolve_groups);
        checks.push_back(*check);
        return contracts::DesktopResolveRowsResponse{{}, canned};
    };
    LogCapture logs;
    const auto local = verdict::judge_detail(callback, "W2", live, list, groups, "A");
    EXPECT_FALSE(local.blank);
    ASSERT_EQ(local.matches.size(), 1u);
    EXPECT_EQ(local.matches[0].data_id, "B");
    EXPECT_EQ(local.matches[0].tier, "local");
    ASSERT_EQ(local.differences.size(), 2u);
    EXPECT_EQ(local.differences[0].kind, "id");
    EXPECT_EQ(local.differences[1].kind, "name");
    EXPECT_EQ(count_of(logs.take(), "detail_verdict: backend returned no detail decision form=W2"), 1);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].size(), 2u);
    EXPECT_EQ(asked[0][0].data_id, "A");
    EXPECT_EQ(*asked[0][0].detail_identity_values.find("w2.employer_ein"), "12-3456789");
    EXPECT_FALSE(asked[0][0].detail_identity_values.find("w2.wages"));
    EXPECT_EQ(checks[0].data_id, "A");
    EXPECT_EQ(checks[0].live_values.size(), 2u);

    canned = matching("A", "id_changed", {"w2.employer_ein"});
    const auto remote = verdict::judge_detail(callback, "W2", live, list, groups, "A");
    ASSERT_EQ(remote.matches.size(), 1u);
    EXPECT_EQ(remote.matches[0].tier, "id_changed");
    EXPECT_EQ(count_of(logs.take(), "no detail decision"), 1);  // still the first check's alone

    // Without a callback nothing is asked, and an empty or mask-only page is blank.
    EXPECT_TRUE(verdict::judge_detail(std::nullopt, "W2", {{"w2.employer_ein", "__-_______"}}, list, groups, "A").blank);
    EXPECT_EQ(asked.size(), 2u);
}

// What each action expects of the page it opened, on a W-2 page showing the given employer.
TEST(RecordCheck, EachActionAcceptsOnlyTheRecordItExpects) {
    struct Case {
        std::string name;
        std::string ein;
        std::string employer;
        std::string action;
        bool with_peers;
        std::vector<contracts::DesktopFieldGroup> peers;
        bool accepted;
        std::string error;
    };
    const auto a = group_a(), b = group_b(), c = group_c();
    auto a_twin = group_a();
    a_twin.data_id = "A2";
    const std::vector<Case> cases{
        {"a blank page for create_new", "", "", "create_new", true, {a, c}, true, ""},
        {"this record for open_existing", "12-3456789", "ACME INC", "open_existing", true, {a, b, c}, true, ""},
        {"this record alone for create_new is adopted", "12-3456789", "ACME INC", "create_new", true, {a, c}, true, ""},
        {"two records claim the page", "12-3456789", "ACME INC", "create_new", true, {a, a_twin},
         false, "Record A: row None holds a different record \u2014 it already holds record A, A2"},
        {"no peers refuses adoption", "12-3456789", "ACME INC", "create_new", false, {}, false,
         "Record A: row None holds a different record \u2014 it already holds record A"},
        {"another record for create_new", "98-7654321", "BETA LLC", "create_new", true, {a, c}, false,
         "Record A: row None holds a different record \u2014 it already holds another record, where a blank one was "
         "expected"},
        {"a blank page for open_existing", "", "", "open_existing", true, {a, c}, false,
         "Record A: row 1 holds a different record \u2014 it is blank, where an existing record was expected"},
        {"another employer for open_existing", "98-7654321", "BETA LLC", "open_existing", true, {a, c}, false,
         "Record A: row 1 holds a different record \u2014 employer_ein: ours '\u20266789' vs Drake '\u20264321'; "
         "employer_name: ours 'ACME INC' vs Drake 'BETA LLC'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PlacementDrake p;
        const auto page = p.open_w2_page(k.ein, k.employer);
        auto group = group_a();
        const contracts::DesktopRowAssignment assignment{
            "A", k.action, k.action == "open_existing" ? std::optional<std::int64_t>(1) : std::nullopt, std::nullopt};
        drake::FormResult result;
        LogCapture logs;
        const auto accepted = placement::detail_matches_assignment(p.context, "W2", page, w2_screen(), w2_record_list(),
                                                                   group, assignment, "A", result,
                                                                   k.with_peers ? &k.peers : nullptr);
        EXPECT_EQ(accepted, k.accepted);
        if (k.accepted) {
            EXPECT_TRUE(result.errors.empty());
            EXPECT_TRUE(result.retryable);
        } else {
            EXPECT_EQ(result.errors, std::vector<std::string>{k.error});
            EXPECT_FALSE(result.retryable);
        }
        const auto log = logs.take();
        EXPECT_EQ(log.find("BETA"), std::string::npos) << log;
        EXPECT_EQ(log.find("ACME"), std::string::npos) << log;
        EXPECT_TRUE(p.focus_free());
    }
}

// A match that names rewrite fields moves those values to the end of the group, in its order, marked
// to overwrite what Drake holds.
TEST(RecordCheck, ARewriteMovesTheNamedValuesLastAndMarksThemOverriding) {
    PlacementDrake p;
    p.callback = [](const std::string&, const auto&, const auto&, const contracts::DesktopDetailCheck*) {
        return contracts::DesktopResolveRowsResponse{{}, matching("A", "id_changed", {"w2.employer_ein", "w2.employer_name"})};
    };
    const auto page = p.open_w2_page("55-5555555", "ACME INC");
    auto group = group_a();
    drake::FormResult result;
    ASSERT_TRUE(placement::detail_matches_assignment(p.context, "W2", page, w2_screen(), w2_record_list(), group,
                                                     {"A", "open_existing", 0, std::nullopt}, "A", result));
    ASSERT_EQ(group.fields.size(), 3u);
    EXPECT_EQ(group.fields[0].mapping_id, "w2.wages");
    EXPECT_FALSE(group.fields[0].override_if_filled);
    EXPECT_EQ(group.fields[1].mapping_id, "w2.employer_ein");
    EXPECT_EQ(group.fields[2].mapping_id, "w2.employer_name");
    EXPECT_TRUE(group.fields[1].override_if_filled && group.fields[2].override_if_filled);
}

// A page whose identity controls are all there but empty is blank at once; one where a control was
// missing gets a second look after 1.5 s, which does not change a blank verdict.
TEST(DetailMatcher, OnlyABlankReadWithAMissingControlIsReadASecondTime) {
    for (const bool with_name_control : {true, false}) {
        SCOPED_TRACE(with_name_control ? "every control found" : "the name control missing");
        PlacementDrake p;
        const auto page = p.open_w2_page("", "", with_name_control);
        LogCapture logs;
        const auto before = p.now();
        const auto decision = matcher::decide_direct_detail(page, w2_screen(), w2_record_list(), {group_a()});
        EXPECT_EQ(decision.outcome, matcher::DirectDetailOutcome::BLANK);
        const auto log = logs.take();
        EXPECT_EQ(count_of(log, "detail_matcher: blank re-read after 1.5s still_blank=True"), with_name_control ? 0 : 1);
        EXPECT_DOUBLE_EQ(p.now() - before, with_name_control ? 0.0 : 1.5);
        EXPECT_TRUE(p.focus_free());
    }
}

TEST(DetailMatcher, OneMatchSeveralMatchesOrNoneDecideTheOutcome) {
    PlacementDrake p;
    const auto page = p.open_w2_page("12-3456789", "ACME INC");
    auto twin = group_a();
    twin.data_id = "A2";
    LogCapture logs;
    auto decision = matcher::decide_direct_detail(page, w2_screen(), w2_record_list(), {group_b(), group_a()});
    EXPECT_EQ(decision.outcome, matcher::DirectDetailOutcome::MATCHED);
    EXPECT_EQ(decision.matched_index, 1u);
    EXPECT_EQ(decision.matched_group->data_id, "A");
    EXPECT_EQ(matcher::decide_direct_detail(page, w2_screen(), w2_record_list(), {group_a(), twin}).outcome,
              matcher::DirectDetailOutcome::AMBIGUOUS);
    EXPECT_EQ(matcher::decide_direct_detail(page, w2_screen(), w2_record_list(), {group_b()}).outcome,
              matcher::DirectDetailOutcome::MISMATCH);
    const auto log = logs.take();
    EXPECT_NE(log.find("detail_matcher: matched direct detail data_id=A index=1"), std::string::npos);
    EXPECT_NE(log.find("detail_matcher: ambiguous direct detail matches indices=[0, 1]"), std::string::npos);
    EXPECT_NE(log.find("no payload group matched reads={w2.employer_ein=len=10, w2.employer_name=len=8"), std::string::npos);
    EXPECT_EQ(log.find("ACME"), std::string::npos) << log;

    // Through the back end: its verdict names the record.
    p.callback = [](const std::string&, const auto&, const auto&, const contracts::DesktopDetailCheck*) {
        return contracts::DesktopResolveRowsResponse{{}, matching("A", "id")};
    };
    decision = matcher::decide_direct_detail(page, w2_screen(), w2_record_list(), {group_b(), group_a()}, false,
                                             p.callback, std::string("W2"));
    EXPECT_EQ(decision.outcome, matcher::DirectDetailOutcome::MATCHED);
    EXPECT_EQ(decision.matched_index, 1u);
    EXPECT_EQ(matcher::read_direct_detail_signature(page, w2_screen(), w2_record_list()),
              (std::vector<std::string>{"12-3456789", "ACME INC"}));
    EXPECT_TRUE(p.focus_free());
}

}  // namespace

namespace {

// A W-2 with a second in-form tab: the main tab is brought to the front before the main fields, each
// sub-screen tab before its own; a code the screen does not describe stops the sub-screens there.
TEST(GroupFill, SubScreensAreWrittenOnTheirOwnTabsAndAnUnknownCodeStopsThem) {
    PlacementDrake p;
    auto model = w2_screen_model();
    model.tabs = {"W2 - Wages", "W2 - State"};
    model.tab_aids = {"TAB_W2_1", "TAB_W2_2"};
    model.controls.push_back({.auto_id = "W2_STATE"});
    p.menu_element = p.s.element(p.s.drake.open_return("DOE, JANE", {}, {model}));
    const auto page = p.s.element(p.s.drake.open_screen("btnW2"));
    p.mark();
    auto screen = w2_screen();
    screen.main_form_tab_aid = "TAB_W2_1";
    contracts::DesktopSubScreen state;
    state.launch = {.value = "TAB_W2_2"};
    state.signal_key = "W2 - State";
    state.fields.items = {{"w2.state", edit("W2_STATE")}};
    screen.sub_screens.items = {{"state", state}};

    for (const bool unknown_first : {false, true}) {
        SCOPED_TRACE(unknown_first ? "an unknown code first" : "the state tab alone");
        auto group = group_a();
        if (unknown_first) group.sub_screens.items.push_back({"local", {{"w2.local", "X", false}}});
        group.sub_screens.items.push_back({"state", {{"w2.state", "OH", false}}});
        drake::FormResult result;
        p.fills.clear();
        EXPECT_FALSE(placement::fill_detail_group(p.context, page, screen, group, {}, result, "W2 - Wages"));
        if (unknown_first) {
            EXPECT_EQ(result.errors, std::vector<std::string>{"Sub-screen config missing for code=local"});
            ASSERT_EQ(p.fills.size(), 1u);  // the main tab's fields alone
        } else {
            EXPECT_TRUE(result.errors.empty());
            ASSERT_EQ(p.fills.size(), 2u);
            EXPECT_EQ(p.fills[1].fields.at(0).auto_id, "W2_STATE");
            EXPECT_EQ(drake::detection::read_screen_signal(page), "W2 - State");  // left in front for the next close
        }
        EXPECT_EQ(p.fills[0].fields.size(), 3u);
    }
    EXPECT_TRUE(p.focus_free());
}

}  // namespace

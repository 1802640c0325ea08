// Choosing a placement strategy from what the simulated Drake shows: a picker on screen gets the
// planned record list, a detail page alone the direct detail walk, no row matcher a single group; bad
// input is named on the result and opens nothing; a failing row-matcher call leaves as it came.
#include "lumenook_desktop/automation/drake/placement/dispatcher.hpp"

#include <stdexcept>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"
#include "placement_fixture.hpp"
#include "simulator/drake_tax/multi_record.hpp"

namespace {

using namespace sidecar_test;
namespace placement = drake::placement;
namespace dt = sim::drake_tax;

dt::RecordValues dispatched_a() { return {{"W2_EIN", "12-3456789"}, {"W2_NAME", "ACME INC"}, {"W2_WAGES", "50000"}}; }

// A return whose W-2 screen holds record A; the test shows its page, its picker, or both.
struct Dispatch {
    PlacementDrake p;
    dt::MultiRecordScreens screens{p.s.drake};
    contracts::DesktopFormResponse response;
    contracts::DesktopRecordListConfig list = w2_record_list();
    int plans = 0;
    int checks = 0;

    explicit Dispatch(std::vector<contracts::DesktopRowAssignment> plan = {}) {
        p.menu_element = p.s.element(p.s.drake.open_return("DOE, JANE", {{"NEWTAB_PER_0", "General"}}, {w2_screen_model()}));
        screens.add({.nav_aid = "btnW2", .picker_name = "W2", .columns = {"W2_NAME", "W2_EIN"}, .records = {dispatched_a()},
                     .next_instance_aid = "btnNextInstance"});
        list.new_row_label = dt::CREATE_NEW_RECORD;
        response.form_code = "W2";
        response.form_label = "W-2";
        response.screen = w2_screen();
        response.screen.next_instance = contracts::DesktopLocator{.value = "btnNextInstance"};
        response.screen.record_list = list;
        response.rows = {group_a()};
        // Plans answer `plan`; detail checks get no verdict, so the local rules judge.
        p.callback = [this, plan](const std::string&, const auto&, const auto& rows, const contracts::DesktopDetailCheck* check) {
            ++(check ? checks : plans);
            contracts::DesktopResolveRowsResponse answer;
            if (!check && !rows.empty()) answer.assignments = plan;
            return answer;
        };
    }
    // The detail surface navigation landed on: record A's page, with the picker over it when asked.
    drake::surface::DrakeSurface land(bool with_picker) {
        const auto page = p.s.element(screens.open_record("btnW2", 0));
        if (with_picker) screens.show_picker("btnW2");
        p.mark();
        return {.kind = drake::surface::DrakeSurfaceKind::DETAIL_FORM, .host = page, .tax_screen = page, .title = "W2"};
    }
    drake::FormResult run(const drake::surface::DrakeSurface& landed) {
        drake::FormResult result;
        placement::execute_detail_form(p.context, response, response.screen, landed, list, {}, {}, result);
        return result;
    }
    std::size_t tax_windows() const { return drake::connection::list_tax_windows(p.menu_element).size(); }
};

contracts::DesktopRowAssignment dispatch_plan(const std::string& id, const std::string& action, std::optional<std::int64_t> row) {
    return {id, action, row, std::nullopt};
}

TEST(PlacementDispatcher, BadInputIsNamedOnTheResultAndOpensNothing) {
    struct Case {
        std::string name;
        std::vector<contracts::DesktopRowAssignment> plan;
        bool with_picker;
        bool no_window;
        std::optional<std::string> signal_key;
        std::string error;
        bool retryable;
    };
    const std::vector<Case> cases{
        {"no window behind the surface", {}, false, true, std::nullopt, "No detail form window for surface 3 fill", false},
        {"another screen", {}, false, false, "1099 - INT", "Unexpected screen: expected '1099 - INT', detected '", false},
        {"no assignment for the record", {}, true, false, std::nullopt, "No row assignment for data_id=A", true},
        {"an action nobody knows",
         {dispatch_plan("A", "merge", 0)},
         true,
         false,
         std::nullopt,
         "Record A open failed: Unsupported row assignment action: merge",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatch t(c.plan);
        if (c.signal_key) t.response.screen.signal_key = c.signal_key;
        const auto landed = c.no_window ? drake::surface::DrakeSurface{} : t.land(c.with_picker);
        if (c.no_window) t.p.mark();
        const auto windows = t.tax_windows();
        const auto result = t.run(landed);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].rfind(c.error, 0), 0u) << result.errors[0];
        EXPECT_EQ(result.retryable, c.retryable);
        EXPECT_TRUE(result.completed_row_indices.empty());
        EXPECT_TRUE(t.p.fills.empty());
        EXPECT_EQ(t.tax_windows(), windows);
        EXPECT_EQ(t.screens.records("btnW2"), std::vector<dt::RecordValues>{dispatched_a()});
        EXPECT_TRUE(t.p.focus_free());
    }
}

// Without a row matcher nobody can say whose record the page holds: the first group alone is written.
TEST(PlacementDispatcher, WithoutARowMatcherOnlyTheFirstGroupIsWritten) {
    Dispatch t;
    t.p.callback.reset();
    t.response.rows = {group_a(), group_b(), group_c()};
    const auto result = t.run(t.land(false));
    EXPECT_EQ(result.errors, std::vector<std::string>{"Multi-row detail fill without list surface is not supported"});
    EXPECT_FALSE(result.retryable);
    ASSERT_EQ(t.p.fills.size(), 1u);
    EXPECT_EQ(t.p.fills[0].fields.size(), 3u);
    EXPECT_EQ(result.completed_row_indices, std::vector<int>{0});
    EXPECT_TRUE(t.p.focus_free());
}

// The strategy follows what is on screen, not the configuration: a picker gets the planned list, a
// detail page alone (for a grid list: with no grid either) the direct detail walk.
TEST(PlacementDispatcher, APickerOnScreenGetsThePlannedListADetailPageAloneTheWalk) {
    struct Case {
        std::string name;
        std::string mode;
        bool with_picker;
        bool planned;
    };
    const std::vector<Case> cases{
        {"picker list, picker shown", "existing_forms", true, true},
        {"picker list, page alone", "existing_forms", false, false},
        {"grid list, neither picker nor grid", "grid_detail", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatch t({dispatch_plan("A", placement::ACTION_OPEN_EXISTING, 0)});
        t.list.mode = c.mode;
        LogCapture logs;
        const auto result = t.run(t.land(c.with_picker));
        const auto log = logs.take();
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{"A"});
        EXPECT_EQ(t.plans, c.planned ? 1 : 0);
        EXPECT_EQ(count_of(log, "placement: resolving rows form=W2"), c.planned ? 1 : 0);
        EXPECT_EQ(count_of(log, "placement: direct detail decision form=W2") > 0, !c.planned);
        EXPECT_EQ(t.screens.records("btnW2").size(), 1u);
        EXPECT_TRUE(t.p.focus_free());
    }
}

TEST(PlacementDispatcher, AFailingRowMatcherCallPassesThroughUncaught) {
    for (const bool with_picker : {true, false}) {
        SCOPED_TRACE(with_picker ? "planned list" : "direct walk");
        Dispatch t;
        t.p.callback = [](const std::string&, const auto&, const auto&,
                          const contracts::DesktopDetailCheck*) -> contracts::DesktopResolveRowsResponse {
            throw std::runtime_error("resolve-rows failed: 502");
        };
        const auto landed = t.land(with_picker);
        drake::FormResult result;
        EXPECT_THROW(placement::execute_detail_form(t.p.context, t.response, t.response.screen, landed, t.list, {}, {},
                                                    result),
                     std::runtime_error);
        EXPECT_TRUE(t.p.fills.empty());
        EXPECT_EQ(t.screens.records("btnW2"), std::vector<dt::RecordValues>{dispatched_a()});
    }
}

// A list surface: the payload's top-level fields go into the screen first; with a row matcher the
// records are planned, without one a picker list is left as it is.
TEST(PlacementDispatcher, AListSurfaceIsPlannedAfterTheTopLevelFields) {
    for (const bool with_matcher : {true, false}) {
        SCOPED_TRACE(with_matcher ? "row matcher" : "no row matcher");
        Dispatch t({dispatch_plan("A", placement::ACTION_OPEN_EXISTING, 0)});
        if (!with_matcher) t.p.callback.reset();
        t.response.fields = {{"w2.federal_withholding", "4200", false}};
        const std::vector<contracts::ExecutableField> top_level{
            {.mapping_id = "w2.federal_withholding", .auto_id = "W2_FED", .control_type = "Edit", .value = "4200"}};
        const auto picker = t.p.s.element(t.screens.show_picker("btnW2"));
        t.p.mark();
        drake::FormResult result;
        placement::execute_record_list_form(t.p.context, t.response, t.response.screen, t.list, picker, top_level, {},
                                            result);
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        ASSERT_EQ(t.p.fills.size(), with_matcher ? 2u : 1u);
        ASSERT_EQ(t.p.fills[0].fields.size(), 1u);
        EXPECT_EQ(t.p.fills[0].fields[0].auto_id, "W2_FED");
        EXPECT_EQ(result.completed_data_ids, with_matcher ? std::vector<std::string>{"A"} : std::vector<std::string>{});
        EXPECT_TRUE(t.p.focus_free());
    }
}

}  // namespace

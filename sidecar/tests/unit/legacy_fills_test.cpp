#include "lumenook_desktop/automation/drake/placement/legacy_fills.hpp"

#include "lumenook_desktop/automation/drake/dedup.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace lc = lumenook_desktop::contracts;
using sim::drake_tax::ControlModel;
using sim::drake_tax::GridModel;
using sim::drake_tax::ScreenModel;

// A context whose writer stores each value as Drake would have taken it, and notes which record the
// screen showed for each batch.
// On a clock ten times faster than the machine's: the row filler's writes run on threads of their own
// under their budgets, as in a run.
struct Legacy {
    ScaledDrake s;
    sim::NodePtr screen;
    std::vector<std::string> counters_seen;
    std::vector<std::size_t> batch_sizes;
    drake::FormRunContext context;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;

    explicit Legacy(ScreenModel model) {
        s.drake.open_return("DOE, JANE", {}, {model});
        screen = s.drake.open_screen(model.nav_aid);
        context.menu = [this] { return s.element(s.drake.menu()); };
        context.fill_fields = [this](const drake::Element& window, const std::vector<lc::ExecutableField>& fields,
                                     std::stop_token, drake::FormResult& result) {
            const auto node = s.node(window);
            const auto counter = s.desktop->find_by_auto_id("txtInstance", node);
            counters_seen.push_back(counter ? counter->name : "");
            batch_sizes.push_back(fields.size());
            for (const auto& field : fields) {
                auto control = s.desktop->find_by_auto_id(field.auto_id, node);
                control->value = field.value;
                control->committed_value = field.value;
                result.record(drake::OUTCOME_WRITTEN, field.auto_id);
            }
            return false;
        };
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    void fill(const lc::DesktopFormResponse& form, drake::FormResult& result) {
        const auto fields = lc::resolve_executable_fields(form.screen, form.fields);
        drake::placement::fill_without_a_record_list(s.seams, context, form, form.screen, s.element(screen), fields, {},
                                                     result);
    }
};

lc::DesktopScreen legacy_w2_screen(std::optional<std::string> next_instance) {
    lc::DesktopScreen screen;
    screen.nav_target = {.value = "btnW2"};
    screen.fields.items = {{"w2.wages", lc::DesktopControl{.locator = {.value = "txtWages"}, .control_type = "Edit"}},
                           {"w2.employer", lc::DesktopControl{.locator = {.value = "txtEmployer"}, .control_type = "Edit"}}};
    if (next_instance) screen.next_instance = lc::DesktopLocator{.value = *next_instance};
    return screen;
}

ScreenModel w2_model() {
    return {.nav_aid = "btnW2", .tabs = {"W2"},
            .controls = {ControlModel{.auto_id = "txtWages"}, ControlModel{.auto_id = "txtEmployer"}},
            .record_counter = std::pair{1, 1}, .next_instance_aid = "btnNextW2"};
}

lc::DesktopFieldValue value_of(const std::string& mapping_id, const std::string& value) {
    lc::DesktopFieldValue field;
    field.mapping_id = mapping_id;
    field.value = value;
    return field;
}

lc::DesktopFieldGroup wages(const std::string& amount) {
    lc::DesktopFieldGroup group;
    group.fields = {value_of("w2.wages", amount)};
    return group;
}

lc::DesktopFormResponse w2_form(std::optional<std::string> next_instance) {
    lc::DesktopFormResponse form;
    form.form_code = "W2";
    form.screen = legacy_w2_screen(std::move(next_instance));
    return form;
}

TEST(LegacyFills, TopLevelFieldsAloneAreWrittenWhereTheScreenOpened) {
    Legacy l(w2_model());
    auto form = w2_form("btnNextW2");
    form.fields = {value_of("w2.employer", "ACME")};
    drake::FormResult result;
    l.fill(form, result);
    EXPECT_EQ(l.counters_seen, (std::vector<std::string>{"Record 1 of 1"}));
    EXPECT_EQ(result.fields_written, 1);
    EXPECT_TRUE(result.completed_row_indices.empty());
    EXPECT_TRUE(sim::only_read(*l.s.desktop, l.since));
}

TEST(LegacyFills, ThreeInstancesAreReachedByOnePressEachAndStoredAsThreeRecords) {
    Legacy l(w2_model());
    auto form = w2_form("btnNextW2");
    form.instances = {wages("100"), wages("200"), wages("300")};
    drake::FormResult result;
    l.fill(form, result);
    EXPECT_EQ(l.counters_seen, (std::vector<std::string>{"Record 1 of 1", "Record 2 of 2", "Record 3 of 3"}));
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(sim::stayed_focus_free(*l.s.desktop, l.since, l.foreground));
    l.s.desktop->win32()->PostMessageW(l.screen->hwnd, platform::win32::WM_CLOSE, 0, 0);
    const auto records = l.s.drake.records("btnW2");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].values.at("txtWages"), "100");
    EXPECT_EQ(records[2].values.at("txtWages"), "300");
}

TEST(LegacyFills, AnInstanceThatCannotBeReachedCostsThatInstanceOnly) {
    Legacy l(w2_model());
    auto form = w2_form("btnNope");
    form.instances = {wages("100"), wages("200")};
    drake::FormResult result;
    l.fill(form, result);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"Instance 1 navigation failed: Could not find control 'btnNope'"}));
    EXPECT_TRUE(result.retryable);
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{0}));
}

// A screen marked as a grid, without a record list: its first row holds a record nobody can tie to the
// payload, its second is Drake's blank row.
TEST(LegacyFills, ABareGridLeavesItsPopulatedRowAloneAndWritesTheBlankOne) {
    GridModel grid{.auto_id = "DataGrid",
                   .rows = {{"ANN", "DOE"}, {"", ""}},
                   .columns = {"txtFirst", "txtLast"},
                   .detail = {ControlModel{.auto_id = "txtFirst"}, ControlModel{.auto_id = "txtLast"}},
                   .item_detail_button = true};
    Legacy l(ScreenModel{.nav_aid = "btnDep", .tabs = {"Dependents"}, .grid = grid});
    lc::DesktopFormResponse form;
    form.form_code = "DEP";
    form.screen.nav_target = {.value = "btnDep"};
    form.screen.is_grid = true;
    form.screen.fields.items = {{"dep.first", lc::DesktopControl{.locator = {.value = "txtFirst"}, .control_type = "Edit"}},
                                {"dep.last", lc::DesktopControl{.locator = {.value = "txtLast"}, .control_type = "Edit"}}};
    for (const char* first : {"BOB", "CAL"}) {
        lc::DesktopFieldGroup row;
        row.fields = {value_of("dep.first", first), value_of("dep.last", "DOE")};
        form.rows.push_back(row);
    }
    drake::FormResult result;
    l.fill(form, result);
    ASSERT_EQ(result.errors.size(), 1u) << ::testing::PrintToString(result.errors);
    EXPECT_EQ(result.errors[0],
              "Grid row 0 already holds a record; without a record list its owner cannot be checked \u2014 not written");
    EXPECT_FALSE(result.retryable);
    EXPECT_EQ(result.fields_written, 2);
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{1}));
    const auto records = l.s.drake.records("btnDep");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].values.empty());  // row 0 was never opened
    EXPECT_EQ(records[1].values.at("txtFirst"), "CAL");
    EXPECT_TRUE(sim::stayed_focus_free(*l.s.desktop, l.since, l.foreground));
}

}  // namespace

// Grid rows entered through their detail pages on the simulated Drake. The writes run on their own
// threads under their budgets, so the clock steps on only once every thread is parked on it.
#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_write.hpp"
#include "lumenook_desktop/automation/drake/grid/flow.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace grid = drake::grid;
namespace dt = sim::drake_tax;
namespace w = platform::win32;
using lumenook_desktop::contracts::ExecutableField;
using sim::Event;

}  // namespace

namespace lumenook_desktop::automation::drake::grid {
void PrintTo(const GridRowCounts& c, std::ostream* os) {
    *os << "{written=" << c.written << " skipped=" << c.skipped << " failed=" << c.failed << " errors="
        << ::testing::PrintToString(c.errors) << "}";
}
}  // namespace lumenook_desktop::automation::drake::grid

namespace {

ExecutableField edit(const std::string& mapping_id, const std::string& auto_id, const std::string& value) {
    return {.mapping_id = mapping_id, .auto_id = auto_id, .control_type = "Edit", .value = value};
}

// Drake's dependents grid: one record and the "New Record" row; each detail page has a Care tab.
dt::GridModel dependents(dt::DetailMode mode = dt::DetailMode::Inline) {
    return {.auto_id = "grdDependents",
            .rows = {{"ANN", "DOE", "01-02-2003"}, {"", "", ""}},
            .columns = {"txtFirst", "txtLast", "txtDob"},
            .detail = {{.auto_id = "txtFirst"},
                       {.auto_id = "txtLast"},
                       {.auto_id = "txtDob", .format = dt::Format::Date},
                       {.auto_id = "cboRel", .control_type = "ComboBox", .items = {"[SON, Son]", "[DAUGHTER, Daughter]"}}},
            .detail_tabs = {{.name = "Care", .aid = "TAB_DEP_CARE",
                             .controls = {{.auto_id = "txtCareAmt", .format = dt::Format::WholeDollars}}}},
            .detail_mode = mode,
            .required = {"txtDob"},
            .item_detail_button = true,
            .new_row_label = "New Record"};
}

std::vector<ExecutableField> bob() {
    return {edit("dependent.first_name", "txtFirst", "BOB"), edit("dependent.last_name", "txtLast", "DOE"),
            edit("dependent.dob", "txtDob", "08112017"),
            {.mapping_id = "dependent.relationship", .auto_id = "cboRel", .control_type = "ComboBox", .value = "SON"}};
}

struct Dependents {
    SteppedDrake s;
    sim::NodePtr screen;
    std::size_t since = 0;
    w::HWND foreground = 0;
    explicit Dependents(const dt::GridModel& model = dependents()) {
        drake::fields::reset_combobox_item_cache();
        drake::fields::forget_combobox_strategies();
        s.drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnDep", .tabs = {"Dependents"}, .grid = model}}, "123-45-6789");
        screen = s.drake.open_screen("btnDep");
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    grid::GridRowCounts fill(int row, grid::GridRowRequest request) {
        request.menu = s.element(s.drake.menu());
        if (!request.grid_aid) request.grid_aid = "grdDependents";
        return grid::fill_grid_row(s.seams, s.element(screen), row, request);
    }
    sim::NodePtr find(const std::string& aid) const { return s.desktop->find_by_auto_id(aid, s.desktop->root()); }
    std::string indicator() const { return find("txtInstance")->name; }
    int posted(w::UINT msg, const std::string& target = "", std::optional<w::WPARAM> wparam = std::nullopt) const {
        int n = 0;
        const auto events = s.desktop->recorder().events();
        for (std::size_t i = since; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e.kind == Event::Kind::PostMessage && e.msg == msg && (target.empty() || e.target == target) &&
                (!wparam || e.wparam == *wparam))
                ++n;
        }
        return n;
    }
    bool focus_free() const { return sim::stayed_focus_free(*s.desktop, since, foreground); }
};

// Another program's window, frontmost over `area` of the screen.
void cover(Dependents& d, platform::win32::Rect area) {
    d.s.desktop->add(nullptr, {.name = "Untitled - Notes", .class_name = "Notes", .control_type = "Window", .pid = 777,
                               .is_window = true, .rect = area});
}

TEST(GridRows, ARowIsOpenedByItemDetailWrittenOnAllItsTabsAndSavedByEscWithANewBlankRow) {
    for (const auto mode : {dt::DetailMode::Inline, dt::DetailMode::NewWindow}) {
        SCOPED_TRACE(mode == dt::DetailMode::Inline ? "inline" : "a tax window of its own");
        Dependents d(dependents(mode));
        LogCapture logs;
        const auto counts = d.fill(1, {.fields = bob(),
                                       .sub_screen_fields = {{"dep_care", {edit("care.amount", "txtCareAmt", "1250.50")}}},
                                       .sub_screen_tab_aids = {{"dep_care", "TAB_DEP_CARE"}}});
        EXPECT_EQ(counts, (grid::GridRowCounts{.written = 5}));
        EXPECT_TRUE(drake::grid_row_is_complete({.written = counts.written, .field_count = 5}));
        EXPECT_NE(logs.take().find("_open_row_detail: row 1 opened gesture=item_detail"), std::string::npos);
        EXPECT_EQ(d.posted(w::WM_LBUTTONUP), 1);
        EXPECT_EQ(d.posted(w::WM_KEYDOWN, "", w::VK_ESCAPE), 1);
        // Drake stored the whole record as it formats it, and added a new blank row.
        const auto records = d.s.drake.records("btnDep");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].values, (std::map<std::string, std::string>{{"txtFirst", "BOB"},
                                                                        {"txtLast", "DOE"},
                                                                        {"txtDob", "08-11-2017"},
                                                                        {"cboRel", "SON"},
                                                                        {"txtCareAmt", "1251"}}));
        EXPECT_EQ(d.indicator(), "Row: 2 of 3");
        EXPECT_TRUE(d.focus_free());
    }
}

TEST(GridRows, ASubScreenTabIsReachedBySelectClickOrCtrlTabAndOnlyItsReadSelectedStateCounts) {
    struct Case {
        const char* name;
        bool select_ignored;
        bool click_ignored;
        std::string tab_aid;
        grid::GridRowCounts counts;
    };
    const std::vector<Case> cases = {
        {"select", false, false, "TAB_DEP_CARE", {.written = 2}},
        {"click", true, false, "TAB_DEP_CARE", {.written = 2}},
        {"Ctrl+Tab", true, true, "TAB_DEP_CARE", {.written = 2}},
        {"a tab that is not there", false, false, "TAB_NONE",
         {.written = 1, .failed = 1, .errors = {"Could not activate sub-screen tab dep_care (TAB_NONE)"}}},
        {"no tab AutomationId", false, false, "", {.written = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = dependents();
        model.detail_tabs[0].select_ignored = c.select_ignored;
        model.detail_tabs[0].click_ignored = c.click_ignored;
        Dependents d(model);
        // With another program's window over the tabs no real click is made there either.
        if (c.click_ignored) cover(d, {20, 130, 600, 180});
        grid::GridRowRequest request{.fields = {edit("dependent.dob", "txtDob", "08112017")},
                                     .sub_screen_fields = {{"dep_care", {edit("care.amount", "txtCareAmt", "75")}}}};
        if (!c.tab_aid.empty()) request.sub_screen_tab_aids["dep_care"] = c.tab_aid;
        EXPECT_EQ(d.fill(1, request), c.counts);
        EXPECT_TRUE(d.focus_free());
    }
}

TEST(GridRows, ACursorStuckOnTheFirstRowRefusesToOpenAnotherRecordsPage) {
    auto model = dependents();
    model.cursor_stuck = true;
    Dependents d(model);
    LogCapture logs;
    const auto counts = d.fill(1, {.fields = bob()});
    EXPECT_EQ(counts, (grid::GridRowCounts{.failed = 4, .errors = {"Dependents: could not open detail page for row 1"}}));
    EXPECT_NE(logs.take().find("cursor never landed on row 1"), std::string::npos);
    EXPECT_EQ(d.posted(w::WM_LBUTTONUP), 0);
    EXPECT_NE(d.find("grdDependents"), nullptr);
    EXPECT_TRUE(d.s.drake.records("btnDep").empty());
    EXPECT_TRUE(d.focus_free());
}

TEST(GridRows, ASaveHeldByTheRequiredFieldsPromptIsPressedOnceAndReportedAsNotSaved) {
    Dependents d;
    LogCapture logs;
    const auto counts = d.fill(1, {.fields = {edit("dependent.first_name", "txtFirst", "BOB")}});
    EXPECT_EQ(counts.written, 1);
    EXPECT_EQ(counts.errors,
              (std::vector<std::string>{"Dependent row 1 did not save \u2014 Drake e-file required-fields modal is blocking "
                                        "(check relationship/months/date-of-birth)"}));
    EXPECT_EQ(d.posted(w::WM_KEYDOWN, "", w::VK_ESCAPE), 1);
    EXPECT_NE(logs.take().find("a Drake modal is blocking the save; not pressing ESC again"), std::string::npos);
    EXPECT_TRUE(d.s.drake.records("btnDep").empty());
    EXPECT_TRUE(d.focus_free());
}

TEST(GridRows, ItemDetailIgnoringPostedClicksUnderAnotherProgramsWindowOpensTheRowByAPostedDoubleClick) {
    auto model = dependents();
    model.item_detail_ignores_posted = true;
    Dependents d(model);
    // Another program's window lies over Item Detail: a real click there would land on it.
    const auto& button = d.find("ButtonItemDetail")->rect;
    cover(d, {button.left - 5, button.top - 5, button.right + 5, button.bottom + 5});
    LogCapture logs;
    const auto counts = d.fill(0, {.fields = {edit("dependent.first_name", "txtFirst", "ANNA")}});
    const auto log = logs.take();
    // ANN is already there: a preparer's entry stays.
    EXPECT_EQ(counts, (grid::GridRowCounts{.skipped = 1}));
    EXPECT_NE(log.find("_click_item_detail: click failed \u2014 another window is on top"), std::string::npos);
    EXPECT_NE(log.find("_open_row_detail: row 0 opened gesture=double_click"), std::string::npos);
    EXPECT_EQ(d.posted(w::WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(d.s.drake.records("btnDep").at(0).values.at("txtFirst"), "ANN");
    EXPECT_TRUE(d.focus_free());
}

TEST(GridRows, ARowWhoseBoxesHoldThePayloadAsDrakeFormattedItIsSkippedAndComplete) {
    Dependents d;
    const auto counts = d.fill(0, {.fields = {edit("dependent.first_name", "txtFirst", "ANN"),
                                              edit("dependent.dob", "txtDob", "01022003")}});
    EXPECT_EQ(counts, (grid::GridRowCounts{.skipped = 2}));
    EXPECT_TRUE(drake::grid_row_is_complete({.skipped = counts.skipped, .field_count = 2}));
    EXPECT_TRUE(d.focus_free());
}

TEST(GridRows, ARejectedIdentityClosesThePageAndCountsNothing) {
    Dependents d;
    int checked = 0;
    const auto counts = d.fill(0, {.fields = bob(), .identity_check = [&](const drake::Element&) {
                                       ++checked;
                                       return false;
                                   }});
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(counts, grid::GridRowCounts{});
    EXPECT_EQ(d.posted(w::WM_KEYDOWN, "", w::VK_ESCAPE), 1);
    EXPECT_NE(d.find("grdDependents"), nullptr);
    EXPECT_EQ(d.s.drake.records("btnDep").at(0).values.at("txtFirst"), "ANN");
}

TEST(GridRows, ARowPastTheGridIsMissingWithEveryFieldFailedAndNothingPressed) {
    for (const int row : {2, -1}) {
        SCOPED_TRACE(row);
        Dependents d;
        const auto counts = d.fill(row, {.fields = bob(), .sub_screen_fields = {{"dep_care", {edit("c", "txtCareAmt", "1")}}}});
        EXPECT_EQ(counts, (grid::GridRowCounts{
                              .failed = 5, .errors = {"Dependents: could not open detail page for row " + std::to_string(row)}}));
        EXPECT_TRUE(sim::only_read(*d.s.desktop, d.since));
    }
}

}  // namespace

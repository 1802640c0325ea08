#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"

#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace rl = drake::record_list;
namespace contracts = lumenook_desktop::contracts;
using sim::drake_tax::GridModel;

// A dependents screen holding a grid of `count` records plus Drake's blank row.
struct Grid {
    SimulatedDrake s;
    sim::NodePtr screen;
    sim::NodePtr grid;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;
    explicit Grid(int count, GridModel model = {}) {
        s.drake.open_return("DOE, JANE", {}, {sim::drake_tax::ScreenModel{.nav_aid = "btn2", .tabs = {"Dependents"}}});
        screen = s.drake.open_screen("btn2");
        for (int i = 0; i < count; ++i)
            model.rows.push_back({"First" + std::to_string(i + 1), "Last" + std::to_string(i + 1), "SSN" + std::to_string(i + 1)});
        model.rows.push_back({"", "", ""});
        grid = s.drake.add_grid(screen, model);
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    drake::Element element() const { return s.element(grid); }
};

std::vector<std::int64_t> numbers(const std::vector<contracts::DesktopGridRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.row_index);
    return out;
}

TEST(GridSnapshot, AViewportBelowTheTopIsScrolledUpAndTheRowsComeInOrder) {
    // 30 records and the blank row: 31 rows, the viewport showing rows 2 to 31.
    Grid g(30, GridModel{.viewport_first = 1, .viewport_rows = 30});
    const auto rows = rl::read_grid_snapshot(*g.s.seams, g.element());
    ASSERT_EQ(rows.size(), 31u);
    std::vector<std::int64_t> expected(31);
    for (int i = 0; i < 31; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(numbers(rows), expected);
    EXPECT_EQ(rows.front().cells, (std::vector<std::string>{"1", "First1", "Last1", "SSN1"}));
    EXPECT_TRUE(sim::stayed_focus_free(*g.s.desktop, g.since, g.foreground));
}

TEST(GridSnapshot, ALongGridIsPagedDownToRowForty) {
    Grid g(44, GridModel{.viewport_first = 0, .viewport_rows = 30});
    LogCapture logs;
    const auto rows = rl::read_grid_snapshot(*g.s.seams, g.element());
    ASSERT_EQ(rows.size(), 45u);
    EXPECT_EQ(rows[39].cells[1], "First40");
    EXPECT_NE(logs.take().find("read_grid_snapshot: paged in 1 row(s) over 15 page(s)"), std::string::npos);
    EXPECT_TRUE(sim::stayed_focus_free(*g.s.desktop, g.since, g.foreground));
}

TEST(GridSnapshot, AReadShortOfDrakesCountIsRefusedNamingBoth) {
    Grid g(30, GridModel{.viewport_rows = 30, .reported_total = 31, .realizable = 30});
    try {
        rl::read_grid_snapshot(*g.s.seams, g.element());
        FAIL() << "expected GridSnapshotIncomplete";
    } catch (const rl::GridSnapshotIncomplete& e) {
        EXPECT_NE(std::string(e.what()).find("Drake reports 31 rows on this grid but only 30 could be read"),
                  std::string::npos);
    }
}

TEST(GridSnapshot, OnlyTheIdentityColumnsAreRead) {
    Grid g(2);
    contracts::DesktopRecordListConfig list;
    list.match_col_index = 1;
    const auto rows = rl::read_grid_snapshot(*g.s.seams, g.element(), &list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"1", "First1", "", ""}));
}

TEST(GridSnapshot, AnUnchangedTotalCostsOneIndicatorReadAndInvalidateReadsAgain) {
    Grid g(11);
    rl::ReusableGridSnapshot reusable;
    const auto first = reusable.rows(*g.s.seams, g.element());
    g.grid->children.front()->children[1]->name = "Changed";
    LogCapture logs;
    const auto second = reusable.rows(*g.s.seams, g.element());
    EXPECT_EQ(second[0].cells[1], "First1");
    EXPECT_NE(logs.take().find("reusing the last read \u2014 Drake still reports 12 row(s)"), std::string::npos);
    reusable.invalidate();
    EXPECT_EQ(reusable.rows(*g.s.seams, g.element())[0].cells[1], "Changed");
}

TEST(GridSnapshot, APickerGridIsKeyedByPositionAndNeverCached) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    auto picker = s.drake.show_picker("4562");
    auto grid = s.desktop->find_by_auto_id("MultiInstanceDataGrid", picker);
    for (const auto* name : {"Oak Street rental", "Main Street office"}) {
        auto row = s.desktop->add(grid, {.control_type = "DataItem"});
        s.desktop->add(row, {.name = "", .control_type = "Custom"});
        s.desktop->add(row, {.name = name, .control_type = "Custom"});
    }
    rl::ReusableGridSnapshot reusable;
    EXPECT_EQ(numbers(reusable.rows(*s.seams, s.element(grid))), (std::vector<std::int64_t>{0, 1}));
    grid->children[1]->children[1]->name = "Elm Street";
    EXPECT_EQ(reusable.rows(*s.seams, s.element(grid))[1].cells[1], "Elm Street");
}

TEST(GridCursor, AMoveIsConfirmedByTheIndicatorAndAStuckCursorRefused) {
    Grid moving(2);
    const auto rows = moving.grid->children;
    EXPECT_EQ(drake::grid::select_row_verified(*moving.s.seams, moving.s.element(rows[1]), 1, moving.element()), true);
    EXPECT_EQ(drake::grid::row_cursor_landed(moving.element(), 1), true);
    EXPECT_TRUE(sim::stayed_focus_free(*moving.s.desktop, moving.since, moving.foreground));

    Grid stuck(2, GridModel{.cursor_stuck = true});
    LogCapture logs;
    EXPECT_EQ(drake::grid::select_row_verified(*stuck.s.seams, stuck.s.element(stuck.grid->children[1]), 1, stuck.element()),
              false);
    EXPECT_NE(logs.take().find("grid_cursor: cursor did not land on row 1 (indicator reads 'Row: 1 of 3')"),
              std::string::npos);
    // The picker's grid has no indicator: nothing to check against.
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    auto grid = s.desktop->find_by_auto_id("MultiInstanceDataGrid", s.drake.show_picker("4562"));
    auto row = s.desktop->add(grid, {.control_type = "DataItem"});
    s.desktop->add(row, {.name = "", .control_type = "Custom"});
    s.desktop->add(row, {.name = "Oak", .control_type = "Custom"});
    EXPECT_EQ(drake::grid::select_row_verified(*s.seams, s.element(row), 0), std::nullopt);
}

// The indicator sits beside the grid, a level up: FindFirst at the grid, a step up, FindFirst there and
// the text, and none of the slower searches of the grid's own subtree.
TEST(GridCursor, EveryLevelIsAskedByFindFirstBeforeAnySlowerSearch) {
    Grid g(3);
    g.s.desktop->reset_uia_calls();
    g.s.desktop->reset_win32_calls();
    EXPECT_EQ(drake::grid::read_cursor_indicator(g.element()), "Row: 1 of 4");
    EXPECT_LE(g.s.desktop->uia_calls() + g.s.desktop->win32_calls(),
              static_cast<std::uint64_t>(2 * drake::grid::INDICATOR_ANCESTORS));

    // Missed by FindFirst, or by every search but a walk: still read, by the fallbacks.
    for (const bool by_every_search : {false, true}) {
        Grid missed(3);
        const auto indicator = missed.s.desktop->find_by_auto_id(drake::grid::CURSOR_INDICATOR_AID);
        ASSERT_TRUE(indicator);
        (by_every_search ? indicator->missed_by_find : indicator->missed_by_find_first) = true;
        LogCapture logs;
        EXPECT_EQ(drake::grid::read_cursor_indicator(missed.element()), "Row: 1 of 4") << by_every_search;
        EXPECT_NE(logs.take().find("found auto_id=txtInstance only by"), std::string::npos);
    }
}

// A grid kind whose every search found no indicator is asked by FindFirst alone until the next run
// forgets it, so an indicator that shows up later is still read; a kind whose indicator only the
// slower searches find keeps being found by them.
TEST(GridCursor, AKindWithoutAnIndicatorPaysTheSlowSearchesOncePerRun) {
    drake::grid::forget_cursor_indicators();
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    const auto picker = s.drake.show_picker("4562");
    const auto picker_grid = s.element(s.desktop->find_by_auto_id("MultiInstanceDataGrid", picker));
    const auto read_cost = [&] {
        s.desktop->reset_uia_calls();
        EXPECT_EQ(drake::grid::read_cursor_indicator(picker_grid), std::nullopt);
        return s.desktop->uia_calls();
    };
    const auto first = read_cost();
    const auto known = read_cost();
    EXPECT_LE(known, static_cast<std::uint64_t>(2 * drake::grid::INDICATOR_ANCESTORS + 1));
    EXPECT_GT(first, 2 * known);
    drake::grid::forget_cursor_indicators();
    EXPECT_EQ(read_cost(), first);
    EXPECT_EQ(read_cost(), known);

    // Shown later beside the known grid: read, so the cursor check has it again.
    s.desktop->add(s.desktop->find_by_auto_id("MultiInstanceDataGrid", picker)->parent.lock(),
                                     {.automation_id = std::string(drake::grid::CURSOR_INDICATOR_AID),
                                      .name = "Row: 1 of 2", .control_type = "Text"});
    EXPECT_EQ(drake::grid::read_cursor_indicator(picker_grid), "Row: 1 of 2");

    Grid missed(3);
    missed.s.desktop->find_by_auto_id(drake::grid::CURSOR_INDICATOR_AID)->missed_by_find = true;
    for (int read = 0; read < 2; ++read) EXPECT_EQ(drake::grid::read_cursor_indicator(missed.element()), "Row: 1 of 4") << read;
    drake::grid::forget_cursor_indicators();
}

// Each row's cells come with their texts in one listing: the read costs a few calls a row, not a
// few a cell, and reads what a live read would.
TEST(GridSnapshot, ARowsCellsAreReadWithTheListingThatFindsThem) {
    Grid g(30, GridModel{.viewport_rows = 31});
    g.s.desktop->reset_uia_calls();
    g.s.desktop->reset_win32_calls();
    const auto rows = rl::read_grid_snapshot(*g.s.seams, g.element());
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[29].cells, (std::vector<std::string>{"30", "First30", "Last30", "SSN30"}));
    // The blank row's empty cells are each looked into once for inner text.
    EXPECT_LE(g.s.desktop->uia_calls() + g.s.desktop->win32_calls(), 2u * 31u + 4u + 2u * drake::grid::INDICATOR_ANCESTORS);
}

TEST(CellReader, WrapperLabelsAndBlanksReadAsEmpty) {
    for (const auto& [raw, expected] : std::vector<std::pair<std::string, std::string>>{
             {"  Jane ", "Jane"}, {"System.Object[]", ""}, {"Item: Column Display Index: 2", ""}, {"", ""}})
        EXPECT_EQ(rl::clean_cell_text(raw), expected) << raw;
    SimulatedDrake s;
    auto top = s.desktop->add(nullptr, {.automation_id = "host", .control_type = "Window", .is_window = true});
    auto cell = s.desktop->add(top, {.name = "System.Object[]", .control_type = "Custom"});
    s.desktop->add(cell, {.name = "DOE", .control_type = "Text"});
    EXPECT_EQ(rl::_read_cell_text(s.element(cell)), "DOE");
}

}  // namespace

#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"
#include "lumenook_desktop/automation/drake/record_list/detail.hpp"
#include "lumenook_desktop/automation/drake/record_list/gestures.hpp"
#include "lumenook_desktop/automation/drake/record_list/rows.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace rl = drake::record_list;
namespace lc = lumenook_desktop::contracts;
using sim::Event;
using sim::drake_tax::GridModel;
using sim::drake_tax::ScreenModel;
using std::chrono::seconds;

int events_of(const sim::Desktop& desktop, std::size_t since, Event::Kind kind, const std::string& target = "") {
    int n = 0;
    const auto events = desktop.recorder().events();
    for (std::size_t i = since; i < events.size(); ++i)
        if (events[i].kind == kind && (target.empty() || events[i].target == target)) ++n;
    return n;
}

lc::DesktopRecordListConfig grid_detail_list(const std::string& grid_aid = "grdDependents") {
    lc::DesktopRecordListConfig list;
    list.mode = "grid_detail";
    list.grid = {.value = grid_aid};
    list.detail_open = lc::DesktopLocator{.value = "ButtonItemDetail"};
    list.save = lc::DesktopLocator{.value = "ButtonSave"};
    return list;
}

lc::DesktopRowAssignment assignment(std::string action, std::optional<std::int64_t> row) {
    return {.data_id = "dep-1", .action = std::move(action), .target_row_index = row, .matched_value = "DOE, JOHN"};
}

// Drake's dependents screen as a grid list: the record grid, Item Detail (which opens the current
// row's detail as a tax window of its own) and Save. `count` records plus Drake's blank row.
struct GridList {
    SimulatedDrake s;
    sim::NodePtr screen;
    sim::NodePtr grid;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;

    explicit GridList(int count, GridModel model = {}, ScreenModel screen_model = {}) {
        screen_model.nav_aid = "btnDep";
        screen_model.tabs = {"Dependents"};
        if (!screen_model.save_closes_after) screen_model.save_closes_after = seconds(1);
        s.drake.open_return("DOE, JANE", {},
                            {screen_model, ScreenModel{.nav_aid = "btnDepDetail", .tabs = {"Dependent"}}}, "123-45-6789");
        screen = s.drake.open_screen("btnDep");
        if (model.auto_id == "grdMain") model.auto_id = "grdDependents";
        model.detail_mode = sim::drake_tax::DetailMode::NewWindow;
        model.item_detail_button = true;
        for (int i = 0; i < count; ++i) model.rows.push_back({"Child" + std::to_string(i + 1), "DOE"});
        model.rows.push_back({"", ""});
        grid = s.drake.add_grid(screen, model);
        mark();
    }
    void mark() {
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    drake::MaybeElement menu() const { return s.element(s.drake.menu()); }
    drake::MaybeElement host() const { return s.element(screen); }
    std::string indicator() const { return s.desktop->find_by_auto_id("txtInstance", screen)->name; }
    bool focus_free() const { return sim::stayed_focus_free(*s.desktop, since, foreground); }
};

TEST(RecordListOpen, RowFortyOfAVirtualisedGridIsPagedToAndItsDetailOpened) {
    GridList g(44, GridModel{.viewport_first = 0, .viewport_rows = 30});
    const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), grid_detail_list(),
                                                assignment("open_existing", 39));
    ASSERT_TRUE(opened.ok) << opened.error.value_or("");
    EXPECT_EQ(g.indicator(), "Row: 40 of 45");
    ASSERT_TRUE(opened.window);
    EXPECT_NE(g.s.node(opened.window), g.screen);
    EXPECT_EQ(g.s.node(opened.window)->automation_id, "TaxScreenWindow_Window");
    // Item Detail takes no Invoke: its click is posted over it.
    EXPECT_EQ(events_of(*g.s.desktop, g.since, Event::Kind::PostMessage), 2);
    EXPECT_TRUE(g.focus_free());
}

// The whole round on a grid list: the blank row opened as a new record, its detail filled and closed
// (Drake stores it and appends a blank row), the list uncovered again and saved.
TEST(RecordListOpen, ARecordIsAddedOnTheBlankRowAndTheListSaved) {
    GridList g(2, GridModel{.columns = {"txtDepFirst", "txtDepLast"},
                            .detail = {sim::drake_tax::ControlModel{.auto_id = "txtDepFirst"},
                                       sim::drake_tax::ControlModel{.auto_id = "txtDepLast"}}});
    const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), grid_detail_list(),
                                                assignment("create_new", 2));
    ASSERT_TRUE(opened.ok) << opened.error.value_or("");
    ASSERT_NE(g.s.node(opened.window), g.screen);
    for (const auto& [aid, value] : {std::pair{"txtDepFirst", "AVA"}, std::pair{"txtDepLast", "DOE"}}) {
        // What the field writer would have committed.
        auto control = g.s.desktop->find_by_auto_id(aid, g.s.node(opened.window));
        ASSERT_NE(control, nullptr);
        control->value = value;
        control->committed_value = value;
    }
    const auto list = rl::restore_grid_list_surface(*g.s.seams, g.menu(), g.host(), "grdDependents");
    EXPECT_EQ(g.s.node(list), g.screen);
    EXPECT_EQ(g.indicator(), "Row: 3 of 4");
    const auto saved = rl::commit_grid_list(*g.s.seams, g.menu(), list, grid_detail_list());
    EXPECT_TRUE(saved.ok) << saved.error.value_or("");
    const auto records = g.s.drake.records("btnDep");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].values.at("txtDepFirst"), "AVA");
    EXPECT_TRUE(g.focus_free());
}

TEST(RecordListOpen, BadAssignmentsGetTheirTextAndPressNothing) {
    struct Case {
        const char* name;
        lc::DesktopRecordListConfig list;
        lc::DesktopRowAssignment assignment;
        std::string error;
    };
    auto existing_forms = grid_detail_list();
    existing_forms.mode = "existing_forms";
    existing_forms.new_row_label = "";
    auto by_name = grid_detail_list();
    by_name.grid.type = "name";
    const std::vector<Case> cases = {
        {"unknown action", grid_detail_list(), assignment("delete", 1), "Unsupported row assignment action: delete"},
        {"open without row", grid_detail_list(), assignment("open_existing", std::nullopt),
         "open_existing assignment missing target_row_index"},
        {"row past the grid", grid_detail_list(), assignment("open_existing", 7), "Could not select row index 7"},
        {"negative row", grid_detail_list(), assignment("open_existing", -1), "Could not select row index -1"},
        {"grid create without row", grid_detail_list(), assignment("create_new", std::nullopt),
         "create_new grid_detail assignment missing target_row_index"},
        {"create without label", existing_forms, assignment("create_new", std::nullopt),
         "create_new requires new_row_label in control map"},
        {"another locator type", by_name, assignment("open_existing", 1), "Could not find grid 'grdDependents'"},
        {"another grid", grid_detail_list("grdOther"), assignment("open_existing", 1), "Could not find grid 'grdOther'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridList g(3);
        const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), c.list, c.assignment);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error.value_or(""), c.error);
        EXPECT_EQ(events_of(*g.s.desktop, g.since, Event::Kind::Invoke), 0);
        EXPECT_EQ(events_of(*g.s.desktop, g.since, Event::Kind::PostMessage), 0);
        EXPECT_TRUE(g.focus_free());
    }
}

TEST(RecordListOpen, AStuckCursorRefusesToOpenAndAListWithoutDetailOpenAnswersItsHost) {
    {
        GridList g(3, GridModel{.cursor_stuck = true});
        LogCapture logs;
        const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), grid_detail_list(),
                                                    assignment("open_existing", 1), /*identity_checked=*/true);
        EXPECT_EQ(opened.error.value_or(""), "Could not select row index 1");
        EXPECT_EQ(events_of(*g.s.desktop, g.since, Event::Kind::Invoke, "ButtonItemDetail"), 0);
        EXPECT_NE(logs.take().find("record_list: row index 1 never reported selected \u2014 refusing to open its detail"),
                  std::string::npos);
    }
    {
        // Paging towards row 40 makes no progress when the viewport never moves.
        GridList g(44, GridModel{.viewport_rows = 30, .cursor_stuck = true});
        LogCapture logs;
        const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), grid_detail_list(),
                                                    assignment("open_existing", 39), true);
        EXPECT_EQ(opened.error.value_or(""), "Could not select row index 39");
        EXPECT_NE(logs.take().find("record_list: row index 39 is not on this grid (realized 30 row(s))"),
                  std::string::npos);
    }
    GridList g(3);
    auto list = grid_detail_list();
    list.detail_open.reset();
    const auto opened = rl::open_row_assignment(*g.s.seams, g.menu(), g.host(), list, assignment("create_new", 3));
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(g.s.node(opened.window), g.screen);
    EXPECT_EQ(g.indicator(), "Row: 4 of 4");
    EXPECT_TRUE(g.focus_free());
}

TEST(RecordListOpen, AGridInsideItsContainerIsFoundWhereADirectSearchMissesIt) {
    GridList g(2, GridModel{.container_aid = "ucTaxGrid1", .missed_by_direct_search = true});
    LogCapture logs;
    const auto grid = rl::find_record_list_grid(g.host(), grid_detail_list());
    ASSERT_TRUE(grid);
    EXPECT_EQ(g.s.node(grid), g.grid);
    EXPECT_NE(logs.take().find("record_list: found grid aid=grdDependents under container=ucTaxGrid1"), std::string::npos);
    auto picker_mode = grid_detail_list();
    picker_mode.mode = "existing_forms";
    EXPECT_FALSE(rl::find_record_list_grid(g.host(), picker_mode));
}

// The Existing Forms picker's grid: rows without a numeric gutter that honour SelectionItem and ignore
// the legacy select, the last one the new-record row.
struct Picker {
    SimulatedDrake s;
    sim::NodePtr window;
    sim::NodePtr grid;
    std::vector<sim::NodePtr> rows;
    explicit Picker(const std::string& row_class, bool selectable = true) {
        s.drake.open_return("DOE, JANE");
        window = s.drake.show_picker("4562");
        grid = s.desktop->find_by_auto_id("MultiInstanceDataGrid", window);
        for (const char* name : {"Oak Street rental", "Main Street office", "New Record"}) {
            auto row = s.desktop->add(grid, {.class_name = row_class, .control_type = "DataItem",
                                             .selection_item = selectable});
            s.desktop->add(row, {.name = "", .control_type = "Custom"});
            s.desktop->add(row, {.name = name, .control_type = "Custom"});
            rows.push_back(row);
        }
    }
};

TEST(RecordListGestures, APickerLandsBySelectionItemAndItsRowClassLeadsWithItFromThenOn) {
    Picker p("PickerRowA");
    LogCapture logs;
    const auto since = p.s.desktop->recorder().size();
    ASSERT_TRUE(rl::_select_row_by_index(*p.s.seams, p.s.element(p.grid), 0, /*accept_unverified=*/false));
    EXPECT_TRUE(p.rows[0]->selected);
    EXPECT_EQ(rl::remembered_gesture("PickerRowA"), std::optional<std::string>(rl::GESTURE_SELECTION_ITEM));
    const auto lines = logs.take();
    EXPECT_NE(lines.find("legacy_cell_select did not move the cursor to row 0"), std::string::npos) << lines;
    EXPECT_NE(lines.find("selection_item is the working gesture for PickerRowA"), std::string::npos);
    EXPECT_NE(lines.find("cursor landed via selection_item (row 0)"), std::string::npos);

    const auto second = p.s.desktop->recorder().size();
    ASSERT_TRUE(rl::_select_row_by_index(*p.s.seams, p.s.element(p.grid), 1, false));
    EXPECT_EQ(events_of(*p.s.desktop, second, Event::Kind::LegacySelect), 0);
    EXPECT_EQ(events_of(*p.s.desktop, second, Event::Kind::Select), 1);
    EXPECT_TRUE(sim::stayed_focus_free(*p.s.desktop, since, p.s.desktop->foreground()));

    EXPECT_TRUE(rl::_select_new_row(*p.s.seams, p.s.element(p.grid), " new record ", false));
    EXPECT_TRUE(p.rows[2]->selected);
    EXPECT_FALSE(rl::_select_new_row(*p.s.seams, p.s.element(p.grid), "Add Another", false));
}

TEST(RecordListGestures, CreateNewOnAPickerSelectsTheNewRecordRowAndPressesOpen) {
    Picker p("PickerRowC");
    const auto since = p.s.desktop->recorder().size();
    lc::DesktopRecordListConfig list;
    list.mode = "existing_forms";
    list.grid = {.value = "MultiInstanceDataGrid"};
    list.detail_open = lc::DesktopLocator{.value = "MultiInstanceSelectionWindow_ButtonOpen"};
    const auto opened = rl::open_row_assignment(*p.s.seams, p.s.element(p.s.drake.menu()), p.s.element(p.window), list,
                                                assignment("create_new", std::nullopt));
    ASSERT_TRUE(opened.ok) << opened.error.value_or("");
    EXPECT_TRUE(p.rows[2]->selected);
    EXPECT_EQ(p.s.node(opened.window), p.window);
    EXPECT_EQ(events_of(*p.s.desktop, since, Event::Kind::Invoke, "MultiInstanceSelectionWindow_ButtonOpen"), 1);
    list.new_row_label = "Add Record";
    EXPECT_EQ(rl::open_row_assignment(*p.s.seams, p.s.element(p.s.drake.menu()), p.s.element(p.window), list,
                                      assignment("create_new", std::nullopt))
                  .error.value_or(""),
              "Could not select new row label 'Add Record'");
}

TEST(RecordListGestures, AMoveNothingCanReadBackCountsOnlyWithAnIdentityCheck) {
    Picker p("PickerRowB", /*selectable=*/false);
    LogCapture logs;
    EXPECT_FALSE(rl::_select_row_by_index(*p.s.seams, p.s.element(p.grid), 1, /*accept_unverified=*/false));
    EXPECT_NE(logs.take().find("left selection unreadable \u2014 cannot verify, and no identity check follows"),
              std::string::npos);
    EXPECT_TRUE(rl::_select_row_by_index(*p.s.seams, p.s.element(p.grid), 1, /*accept_unverified=*/true));
}

// A Drake required-fields prompt and the pause controller of a run.
struct Pausing {
    std::shared_ptr<drake::dialogs::PauseController> pause;
    drake::FormResult result;
    explicit Pausing(GridList& g) {
        pause = std::make_shared<drake::dialogs::PauseController>(
            g.s.seams, std::make_shared<drake::PoisonedFieldLog>(),
            [] { return std::optional<drake::ProcessId>(sim::drake_tax::DEFAULT_PID); },
            [&g] { return g.menu(); });
    }
    rl::SaveWatch watch() { return {.pause = pause.get(), .result = &result, .form_code = "2"}; }
};

TEST(RecordListSave, SaveClosesTheListAfterItsDelay) {
    GridList g(2, {}, ScreenModel{.nav_aid = "btnDep", .save_closes_after = seconds(2)});
    LogCapture logs;
    const auto saved = rl::commit_grid_list(*g.s.seams, g.menu(), g.host(), grid_detail_list());
    EXPECT_TRUE(saved.ok) << saved.error.value_or("");
    EXPECT_TRUE(g.screen->dead);
    EXPECT_NE(logs.take().find("record_list: grid saved \u2014 all tax screens closed"), std::string::npos);
    EXPECT_TRUE(g.focus_free());

    auto no_save = grid_detail_list();
    no_save.save.reset();
    EXPECT_EQ(rl::commit_grid_list(*g.s.seams, g.menu(), g.host(), no_save).error.value_or(""),
              "grid_detail requires save locator in control map");
}

TEST(RecordListSave, AListStillOpenAfterEightSecondsIsAFailureOrAPauseOnTheDialogHoldingIt) {
    {
        GridList g(2, {}, ScreenModel{.nav_aid = "btnDep", .save_closes_after = seconds(30)});
        Pausing p(g);
        LogCapture logs;
        const auto saved = rl::commit_grid_list(*g.s.seams, g.menu(), g.host(), grid_detail_list(), p.watch());
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error.value_or(""), "Save invoked but tax screen still open after 8.0s");
        EXPECT_FALSE(p.result.user_pause_required);
        EXPECT_NE(logs.take().find("WARNING record_list: Save invoked but tax screen still open after 8.0s"),
                  std::string::npos);
        EXPECT_TRUE(g.focus_free());
    }
    GridList g(2, {}, ScreenModel{.nav_aid = "btnDep", .save_closes_after = seconds(1), .save_prompts_required_fields = true});
    Pausing p(g);
    const auto saved = rl::commit_active_grid_list_if_present(*g.s.seams, g.menu(), p.watch());
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.pressed);
    EXPECT_EQ(saved.error.value_or(""), "Save invoked but tax screen still open after 8.0s");
    EXPECT_TRUE(p.result.user_pause_required);
    ASSERT_TRUE(p.result.pause_dialog);
    EXPECT_EQ(p.result.pause_dialog->rule_id, "required_fields_efile");
    EXPECT_EQ(p.result.pause_phase, drake::PAUSE_PHASE_POST_FIELD_WRITE);
    EXPECT_TRUE(g.focus_free());
}

TEST(RecordListSave, ThePostRunSaveHasNothingToDoWithoutAListScreen) {
    GridList g(1);
    const auto since = g.s.desktop->recorder().size();
    // The detail form of another screen on top has no Save.
    g.s.drake.open_screen("btnDepDetail");
    auto on_detail = rl::commit_active_grid_list_if_present(*g.s.seams, g.menu());
    EXPECT_TRUE(on_detail.ok);
    EXPECT_FALSE(on_detail.pressed);
    g.s.desktop->remove(g.s.desktop->find_by_auto_id("TaxScreenWindow_Window", g.s.drake.menu()));
    g.s.desktop->remove(g.s.desktop->find_by_auto_id("TaxScreenWindow_Window", g.s.drake.menu()));
    const auto nothing = rl::commit_active_grid_list_if_present(*g.s.seams, g.menu());
    EXPECT_TRUE(nothing.ok);
    EXPECT_FALSE(nothing.error);
    EXPECT_FALSE(nothing.pressed);
    EXPECT_EQ(events_of(*g.s.desktop, since, Event::Kind::Invoke), 0);
}

TEST(RecordListSurfaces, AFilledDetailIsClosedByEscapeToUncoverTheList) {
    GridList g(2);
    const auto detail = g.s.drake.open_screen("btnDepDetail");
    g.mark();
    LogCapture logs;
    const auto restored = rl::restore_grid_list_surface(*g.s.seams, g.menu(), g.host(), "grdDependents");
    EXPECT_EQ(g.s.node(restored), g.screen);
    EXPECT_TRUE(detail->dead);
    const auto lines = logs.take();
    EXPECT_NE(lines.find("no grid on active='Drake 2025 - Data Entry - "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("123-45"), std::string::npos);  // the SSN only as its last four
    EXPECT_EQ(lines.find("DOE, JANE"), std::string::npos);
    EXPECT_NE(lines.find("after close active="), std::string::npos);
    EXPECT_TRUE(g.focus_free());

    LogCapture again;
    EXPECT_EQ(g.s.node(rl::restore_grid_list_surface(*g.s.seams, g.menu(), g.host(), "grdDependents")), g.screen);
    EXPECT_NE(again.take().find("already on the list window"), std::string::npos);
}

TEST(RecordListSurfaces, PickersInFrontOfAGridListAreClosedBeforeItsGridIsRead) {
    GridList g(2);
    g.s.drake.show_picker("Dependents");
    g.mark();
    LogCapture logs;
    const auto resolved = rl::resolve_grid_list_host(*g.s.seams, g.menu(), grid_detail_list(), g.host());
    EXPECT_EQ(g.s.node(resolved.host), g.screen);
    EXPECT_EQ(g.s.node(resolved.grid), g.grid);
    EXPECT_FALSE(drake::surface::find_existing_forms_picker(*g.s.seams, *g.menu()));
    EXPECT_NE(logs.take().find("dismissed 1 Existing Forms picker(s) before reading grid aid=grdDependents"),
              std::string::npos);
    EXPECT_TRUE(g.focus_free());

    LogCapture diag;
    const auto missing = rl::resolve_grid_list_host(*g.s.seams, g.menu(), grid_detail_list("grdNope"), g.host());
    EXPECT_FALSE(missing.grid);
    const auto lines = diag.take();
    EXPECT_NE(lines.find("record_list[grid-host-unresolved]: grid aid=grdNope mode=grid_detail NOT found"),
              std::string::npos);
    EXPECT_EQ(lines.find("DOE, JANE"), std::string::npos);
}

// The screen buttons of the model: a screen that takes two seconds to show up is still found, and an
// open picker takes the next press, which is then no landing on that picker: it was up before it.
TEST(RecordListScreens, ASlowScreenIsWaitedForAndAnOpenPickerAbsorbsTheNextNavigation) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE", {},
                        {ScreenModel{.nav_aid = "btnSlow", .tabs = {"Slow"}, .opens_after = seconds(2)},
                         ScreenModel{.nav_aid = "btnList", .tabs = {"List"}, .existing_records = 2}});
    const auto menu = s.element(s.drake.menu());
    const auto since = s.desktop->recorder().size();
    const auto foreground = s.desktop->foreground();
    const auto slow = drake::navigation::navigate_and_resolve(*s.seams, menu, {.value = "btnSlow"});
    ASSERT_TRUE(slow.ok) << slow.error;
    EXPECT_EQ(slow.surface->kind, drake::surface::DrakeSurfaceKind::DETAIL_FORM);

    const auto picker = drake::navigation::navigate_and_resolve(*s.seams, menu, {.value = "btnList"});
    ASSERT_TRUE(picker.ok);
    EXPECT_EQ(picker.surface->kind, drake::surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER);
    const auto absorbed = drake::navigation::navigate_and_resolve(*s.seams, menu, {.value = "btnSlow"});
    ASSERT_TRUE(absorbed.surface);
    EXPECT_NE(absorbed.surface->kind, drake::surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER);
    s.clock->advance(seconds(5));
    s.desktop->run_due_timers();
    int slow_screens = 0;
    for (const auto& child : s.drake.menu()->children) slow_screens += child->name.find("Slow") != std::string::npos;
    EXPECT_EQ(slow_screens, 1);  // the first press's screen only
    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

TEST(RecordListScreens, AMultiRecordScreenShowsItsRecordCounter) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE", {}, {ScreenModel{.nav_aid = "btnW2", .tabs = {"W2"}, .record_counter = std::pair{2, 3}}});
    const auto screen = s.drake.open_screen("btnW2");
    EXPECT_EQ(drake::surface::read_instance_counter(s.element(screen)), (std::optional<std::pair<int, int>>{{2, 3}}));
}

}  // namespace

// The simulated Drake's record grids: posted mouse messages hit-tested inside the window, each row's
// detail page opened by Item Detail or a double click, saved by ESC with a new blank row, refused by
// the required-fields prompt, listed again when the screen is opened again, and the grid data entry
// setting.
#include <gtest/gtest.h>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace dt = lumenook::simulator::drake_tax;
namespace uia = platform::uia;
namespace w = platform::win32;
using lumenook::common::ManualClock;

dt::GridModel dependents(dt::DetailMode mode = dt::DetailMode::Inline) {
    return {.auto_id = "grdDependents",
            .rows = {{"ANN", "DOE"}, {"", ""}},
            .columns = {"txtFirst", "txtLast"},
            .detail = {{.auto_id = "txtFirst"}, {.auto_id = "txtLast"}, {.auto_id = "txtDob", .format = dt::Format::Date}},
            .detail_tabs = {{.name = "Care", .aid = "TAB_CARE", .controls = {{.auto_id = "txtCare", .format = dt::Format::WholeDollars}}}},
            .detail_mode = mode,
            .required = {"txtDob"},
            .item_detail_button = true,
            .new_row_label = "New Record"};
}

struct GridScreen {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    dt::DrakeTax drake{desktop};
    std::shared_ptr<w::Api> win32 = desktop->win32();
    sim::NodePtr screen;
    explicit GridScreen(dt::GridModel grid = dependents()) {
        clock->set_auto_advance(true);
        drake.open_return("DOE, JANE", {}, {{.nav_aid = "btnDep", .tabs = {"Dependents"}, .grid = grid}});
        screen = drake.open_screen("btnDep");
    }
    sim::NodePtr find(const std::string& aid) const { return desktop->find_by_auto_id(aid, desktop->root()); }
    // A posted press at the centre of `node`, in the client coordinates of `host`.
    void post_at(const sim::NodePtr& host, const sim::NodePtr& node, w::UINT msg) {
        const int x = (node->rect.left + node->rect.right) / 2 - host->rect.left;
        const int y = (node->rect.top + node->rect.bottom) / 2 - host->rect.top;
        win32->PostMessageW(host->hwnd, msg, 0, w::MAKELPARAM(x, y));
    }
    void type(const sim::NodePtr& host, const std::string& aid, const std::string& text) {
        uia::pattern_as<uia::LegacyIAccessiblePattern>(*desktop->element_for(find(aid)))->Select(uia::SELFLAG_TAKEFOCUS);
        for (const char c : text) win32->PostMessageW(host->hwnd, w::WM_CHAR, static_cast<w::WPARAM>(c), 0);
    }
    void key(const sim::NodePtr& host, int vk, w::UINT msg = w::WM_KEYDOWN) { win32->PostMessageW(host->hwnd, msg, vk, 0); }
    sim::NodePtr row(int i) const { return find("grdDependents")->children.at(static_cast<std::size_t>(i)); }
    std::string indicator() const { return find("txtInstance")->name; }
};

TEST(DrakeGrid, APostedClickOnItemDetailOpensTheCursorRowInlineAndEscSavesTheWholeRecordWithANewBlankRow) {
    GridScreen g;
    EXPECT_EQ(g.row(1)->name, "New Record");
    // The cursor moves to the blank row; Item Detail opens it in place of the grid.
    uia::pattern_as<uia::LegacyIAccessiblePattern>(*g.desktop->element_for(g.row(1)->children.at(1)))->Select(1);
    EXPECT_EQ(g.indicator(), "Row: 2 of 2");
    g.post_at(g.screen, g.find("ButtonItemDetail"), w::WM_LBUTTONUP);
    ASSERT_EQ(g.find("grdDependents"), nullptr);
    ASSERT_EQ(g.find("txtCare"), nullptr);  // another tab's controls are not realized
    g.type(g.screen, "txtFirst", "BOB");
    g.type(g.screen, "txtDob", "08112017");
    // Ctrl+Tab brings the second tab to the front; the first keeps what was typed.
    g.key(g.screen, w::VK_CONTROL);
    g.key(g.screen, w::VK_TAB);
    g.key(g.screen, w::VK_CONTROL, w::WM_KEYUP);
    EXPECT_TRUE(g.find("TAB_CARE")->selected);
    g.type(g.screen, "txtCare", "1250.50");
    g.key(g.screen, w::VK_ESCAPE);
    ASSERT_NE(g.find("grdDependents"), nullptr);
    EXPECT_FALSE(g.screen->dead);
    EXPECT_EQ(g.indicator(), "Row: 2 of 3");
    EXPECT_EQ(g.row(1)->children.at(1)->name, "BOB");
    EXPECT_EQ(g.row(2)->name, "New Record");
    const auto records = g.drake.records("btnDep");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].values, (std::map<std::string, std::string>{
                                     {"txtFirst", "BOB"}, {"txtLast", ""}, {"txtDob", "08-11-2017"}, {"txtCare", "1251"}}));
}

// Drake keeps a grid's rows with the return: the screen closed and opened again shows the row saved
// before, and its blank row after it.
TEST(DrakeGrid, AReopenedScreenShowsTheRowsSavedBefore) {
    GridScreen g;
    uia::pattern_as<uia::LegacyIAccessiblePattern>(*g.desktop->element_for(g.row(1)->children.at(1)))->Select(1);
    g.post_at(g.screen, g.find("ButtonItemDetail"), w::WM_LBUTTONUP);
    g.type(g.screen, "txtFirst", "BOB");
    g.type(g.screen, "txtDob", "08112017");
    g.key(g.screen, w::VK_ESCAPE);
    g.key(g.screen, w::VK_ESCAPE);
    ASSERT_TRUE(g.screen->dead);

    g.screen = g.drake.open_screen("btnDep");
    EXPECT_EQ(g.indicator(), "Row: 1 of 3");
    EXPECT_EQ(g.row(0)->children.at(1)->name, "ANN");
    EXPECT_EQ(g.row(1)->children.at(1)->name, "BOB");
    EXPECT_EQ(g.row(2)->name, "New Record");
    EXPECT_EQ(g.drake.records("btnDep").size(), 2u);
}

TEST(DrakeGrid, AMissingRequiredFieldRaisesThePromptAndKeepsThePageOpen) {
    GridScreen g;
    g.post_at(g.screen, g.find("ButtonItemDetail"), w::WM_LBUTTONUP);
    g.key(g.screen, w::VK_ESCAPE);
    EXPECT_NE(g.find("DetailPage"), nullptr);
    const auto prompt = g.desktop->find([](const sim::Node& n) { return n.class_name == "#32770" && !n.dead; });
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(g.drake.records("btnDep").empty());
}

TEST(DrakeGrid, APostedDoubleClickOpensItsRowAsATaxWindowOfItsOwnAndAButtonIgnoringPostedClicksStaysShut) {
    auto model = dependents(dt::DetailMode::NewWindow);
    model.item_detail_ignores_posted = true;
    GridScreen g(model);
    g.post_at(g.screen, g.find("ButtonItemDetail"), w::WM_LBUTTONUP);
    EXPECT_EQ(g.desktop->find([](const sim::Node& n) { return n.automation_id == "txtFirst"; }), nullptr);
    g.post_at(g.screen, g.row(0)->children.at(1), w::WM_LBUTTONDBLCLK);
    const auto menu = g.drake.menu();
    ASSERT_EQ(menu->children.back()->automation_id, "TaxScreenWindow_Window");
    const auto page = menu->children.back();
    ASSERT_NE(page, g.screen);
    EXPECT_EQ(g.desktop->find_by_auto_id("txtFirst", page)->value, "ANN");  // the row's record
    EXPECT_NE(g.find("grdDependents"), nullptr);  // the grid window stays behind it
    g.type(page, "txtDob", "01022003");
    g.key(page, w::VK_ESCAPE);
    EXPECT_TRUE(page->dead);
    EXPECT_EQ(g.drake.records("btnDep").at(0).values.at("txtDob"), "01-02-2003");
    EXPECT_EQ(g.indicator(), "Row: 1 of 2");  // an existing row adds none
}

TEST(DrakeGrid, WithGridDataEntryOffTheScreenOpensAsTheDetailPage) {
    GridScreen g;
    g.drake.set_grid_data_entry(false);
    auto screen = g.drake.open_screen("btnDep");
    EXPECT_EQ(g.desktop->find_by_auto_id("grdDependents", screen), nullptr);
    g.type(screen, "txtFirst", "CAL");
    g.key(screen, w::VK_ESCAPE);
    EXPECT_EQ(g.drake.records("btnDep").back().values.at("txtFirst"), "CAL");
}

TEST(DrakeGrid, EmptyCellsCanCarryTheWrapperLabel) {
    auto model = dependents();
    model.wrapper_labels = true;
    GridScreen g(model);
    EXPECT_EQ(g.row(0)->children.at(1)->name, "ANN");
    EXPECT_NE(g.row(1)->children.at(1)->name.find("Column Display Index"), std::string::npos);
}

}  // namespace

// Review navigation to one screen of the open return on the simulated Drake: list screens open the
// requested record, single screens answer their first, and nothing is touched without a connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace lc = lumenook_desktop::contracts;
namespace review_lifecycle = drake::return_lifecycle;
using sim::drake_tax::DetailMode;
using sim::drake_tax::GridModel;
using sim::drake_tax::ScreenModel;

lc::DesktopRecordListConfig dependents_list() {
    lc::DesktopRecordListConfig list;
    list.mode = "grid_detail";
    list.grid = {.value = "grdDependents"};
    list.detail_open = lc::DesktopLocator{.value = "ButtonItemDetail"};
    return list;
}

lc::DesktopScreen screen_for(const std::string& nav_aid, std::optional<lc::DesktopRecordListConfig> list = std::nullopt) {
    lc::DesktopScreen screen;
    screen.nav_target = {.value = nav_aid};
    screen.record_list = std::move(list);
    return screen;
}

// A return with a dependents grid list (three records and Drake's blank row), a screen that already
// holds records (its button raises the picker) and a single screen; a screen is open when it starts.
struct NavDesk {
    SimulatedDrake s;
    std::shared_ptr<drake::DrakeSession> session = std::make_shared<drake::DrakeSession>(s.seams);
    drake::FormRunContext ctx;
    std::vector<std::string> steps;

    NavDesk() {
        GridModel grid{.auto_id = "grdDependents", .detail_mode = DetailMode::NewWindow, .item_detail_button = true};
        for (const char* name : {"AMY", "BEN", "CAL"}) grid.rows.push_back({name, "DOE"});
        grid.rows.push_back({"", ""});
        s.drake.open_return("DOE, JANE", {},
                            {ScreenModel{.nav_aid = "btnDep", .tabs = {"Dependents"}, .grid = grid},
                             ScreenModel{.nav_aid = "btn4562", .tabs = {"Depreciation"}, .existing_records = 2},
                             ScreenModel{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}}},
                            "123-45-6789");
        s.drake.open_screen("btnW2");
        session->set_connected_window(s.element(s.drake.data_entry_window()), s.element(s.drake.menu()));
        ctx.desktop = s.seams;
        ctx.menu = [this] { return session->menu(); };
        ctx.clear_view_print = [this] {
            steps.push_back("clear_view_print open_screens=" + std::to_string(open_screens()));
        };
    }
    lumenook_desktop::adapters::CheckResult navigate(const lc::DesktopScreen& screen, long long index) {
        return review_lifecycle::navigate_to_screen(*session, ctx, screen, index);
    }
    int open_screens() const {
        int n = 0;
        for (const auto& w : s.drake.menu()->children) n += w->automation_id == "TaxScreenWindow_Window" && !w->dead;
        return n;
    }
    std::string indicator() const { return s.desktop->find_by_auto_id("txtInstance")->name; }
};

TEST(ReviewNavigation, AListWithItsConfigurationOpensTheRequestedRowsDetail) {
    NavDesk d;
    const auto shown = d.navigate(screen_for("btnDep", dependents_list()), 1);
    EXPECT_TRUE(shown.ok) << shown.message;
    EXPECT_EQ(shown.message, "");
    EXPECT_EQ(d.indicator(), "Row: 2 of 4");
    EXPECT_EQ(d.open_screens(), 2);  // the list and the row's detail window
    // View/Print was cleared before anything was closed.
    EXPECT_EQ(d.steps, std::vector<std::string>{"clear_view_print open_screens=1"});
}

TEST(ReviewNavigation, AListWithoutConfigurationServesOnlyItsFirstInstance) {
    {
        NavDesk d;
        const auto shown = d.navigate(screen_for("btn4562"), 0);
        EXPECT_TRUE(shown.ok) << shown.message;
        EXPECT_EQ(shown.message, "");
    }
    {
        NavDesk d;
        const auto shown = d.navigate(screen_for("btn4562"), 1);
        EXPECT_FALSE(shown.ok);
        EXPECT_EQ(shown.message, "List surface opened but screen has no record_list config.");
    }
}

TEST(ReviewNavigation, ADetailFormShowsItsFirstInstanceWhateverTheIndex) {
    struct Case {
        long long index;
        std::string message;
    };
    for (const auto& c : {Case{0, ""}, Case{2, "Opened the screen; showing the first instance (requested #3)."}}) {
        NavDesk d;
        const auto shown = d.navigate(screen_for("btnW2"), c.index);
        EXPECT_TRUE(shown.ok) << shown.message;
        EXPECT_EQ(shown.message, c.message);
        EXPECT_EQ(d.open_screens(), 1);
    }
}

TEST(ReviewNavigation, WithoutAConnectionNothingIsTouched) {
    NavDesk d;
    d.session->drop_menu();
    const auto since = d.s.desktop->recorder().size();
    const auto shown = d.navigate(screen_for("btnW2"), 0);
    EXPECT_FALSE(shown.ok);
    EXPECT_EQ(shown.message, "Not connected to Drake.");
    EXPECT_TRUE(d.steps.empty());
    EXPECT_EQ(d.s.desktop->recorder().size(), since);
}

TEST(ReviewNavigation, AButtonThatIsNotThereIsANavigationFailure) {
    NavDesk d;
    const auto shown = d.navigate(screen_for("btnMissing"), 0);
    EXPECT_FALSE(shown.ok);
    EXPECT_TRUE(shown.message.starts_with("Navigation failed: ")) << shown.message;
}

}  // namespace

// The direct detail walk on the simulated Drake's multi-record W-2: pages judged before anything is
// written, walked past when they hold another record, and new records made by Page Down or from the
// picker when the payload has one Drake does not.
#include "lumenook_desktop/automation/drake/placement/direct_detail.hpp"
#include "lumenook_desktop/automation/drake/placement/picker_only.hpp"

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "placement_fixture.hpp"
#include "simulator/drake_tax/multi_record.hpp"

namespace {

using namespace sidecar_test;
namespace placement = drake::placement;
namespace dt = sim::drake_tax;

dt::RecordValues record_of(const contracts::DesktopFieldGroup& group) {
    dt::RecordValues out;
    for (const auto& f : group.fields) {
        if (f.mapping_id == "w2.employer_ein") out["W2_EIN"] = f.value;
        if (f.mapping_id == "w2.employer_name") out["W2_NAME"] = f.value;
        if (f.mapping_id == "w2.wages") out["W2_WAGES"] = f.value;
    }
    return out;
}

struct Walk {
    PlacementDrake p;
    dt::MultiRecordScreens screens{p.s.drake};
    contracts::DesktopFormResponse response;
    contracts::DesktopRecordListConfig list = w2_record_list();

    explicit Walk(dt::MultiRecordModel model) {
        p.menu_element = p.s.element(p.s.drake.open_return("DOE, JANE", {{"NEWTAB_PER_0", "General"}}, {w2_screen_model()}));
        model.nav_aid = "btnW2";
        model.picker_name = "W2";
        model.columns = {"W2_NAME", "W2_EIN"};
        if (model.next_instance_aid.empty()) model.next_instance_aid = "btnNextInstance";
        screens.add(std::move(model));
        list.new_row_label = dt::CREATE_NEW_RECORD;
        response.form_code = "W2";
        response.screen = w2_screen();
        response.screen.next_instance = contracts::DesktopLocator{.value = "btnNextInstance"};
        response.screen.record_list = list;
    }
    drake::FormResult walk(const std::vector<contracts::DesktopFieldGroup>& groups, int first_record = 0) {
        const auto page = p.s.element(screens.open_record("btnW2", first_record));
        p.mark();
        drake::FormResult result;
        placement::execute_direct_detail_match(p.context, response, response.screen, list, page, groups, {}, result);
        return result;
    }
    std::vector<dt::RecordValues> saved() {
        for (const auto& w : drake::connection::list_tax_windows(p.menu_element))
            p.s.desktop->win32()->PostMessageW(drake::connection::get_hwnd(w), platform::win32::WM_KEYDOWN,
                                               platform::win32::VK_ESCAPE, 0);
        return screens.records("btnW2");
    }
    std::string counter() const {
        const auto node = p.s.desktop->find_by_auto_id("txtInstance");
        return node ? node->name : std::string{};
    }
};

// After the last record next-instance changes nothing and the re-opened screen shows no picker: Page
// Down makes the third record in the same window.
TEST(DirectDetailWalk, PageDownMakesTheRecordThePayloadHasAndDrakeDoesNot) {
    Walk t({.records = {record_of(group_a()), record_of(group_b())}, .button_opens_first_record = true});
    LogCapture logs;
    const auto result = t.walk({group_a(), group_b(), group_c()});
    const auto log = logs.take();
    EXPECT_EQ(count_of(log, "placement: next-instance advanced in place 1/2 -> 2/2"), 1);
    EXPECT_EQ(count_of(log, "placement: created a new record via Page Down"), 1);
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(t.counter(), "Record 3 of 3");
    const auto records = t.saved();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].at("W2_NAME"), "GAMMA CO");
    EXPECT_TRUE(t.p.focus_free());
}

TEST(DirectDetailWalk, APageDownThatChangesNothingForSixSecondsSoftFinishes) {
    Walk t({.records = {record_of(group_a())}, .button_opens_first_record = true, .page_down_creates = false});
    LogCapture logs;
    const auto result = t.walk({group_a(), group_c()});
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.warnings, std::vector<std::string>{"Could not navigate to remaining direct detail instances for "
                                                        "pending groups ['C']; continuing run"});
    EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{"A"});
    EXPECT_EQ(count_of(logs.take(), "placement: Page Down did not produce a new record within 6s"), 1);
    EXPECT_EQ(t.saved().size(), 1u);
    EXPECT_TRUE(t.p.focus_free());
}

// Next-instance after the last record: nothing happens, so the screen is closed and opened again and
// its picker yields the record; a blank row already there is reused before one is created. Or Drake
// raises the picker itself a few seconds after the press.
TEST(DirectDetailWalk, AfterTheLastRecordThePickerYieldsTheNewRecordReusingABlankRowFirst) {
    struct Case {
        std::string name;
        dt::MultiRecordModel model;
        int first;
        std::size_t records;
    };
    const std::vector<Case> cases{
        {"a blank row is reused", {.records = {{}, record_of(group_a())}}, 1, 2},
        {"Create New Record", {.records = {record_of(group_a())}}, 0, 2},
        {"Drake raises the picker itself",
         {.records = {record_of(group_a())},
          .after_last = dt::AfterLastRecord::RaisePicker,
          .picker_after_last = std::chrono::seconds(3)},
         0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk t(c.model);
        LogCapture logs;
        const auto result = t.walk({group_a(), group_c()}, c.first);
        EXPECT_EQ(count_of(logs.take(), "placement: reused existing blank picker row 0"), c.first == 1 ? 1 : 0);
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
        EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"A", "C"}));
        const auto records = t.saved();
        ASSERT_EQ(records.size(), c.records);
        const auto& made = c.first == 1 ? records[0] : records[1];
        EXPECT_EQ(made.at("W2_NAME"), "GAMMA CO");
        EXPECT_TRUE(t.p.focus_free());
    }
}

TEST(DirectDetailWalk, TwoGroupsTakeAtMostTenSteps) {
    dt::MultiRecordModel model;
    for (int i = 0; i < 12; ++i)
        model.records.push_back(record_of(employer("Z", "55-00000" + std::to_string(10 + i), "OTHER " + std::to_string(i), "1")));
    Walk t(model);
    LogCapture logs;
    const auto result = t.walk({group_a(), group_b()});
    EXPECT_EQ(result.warnings, std::vector<std::string>{"Could not complete all direct detail instances before navigation "
                                                        "limit; pending groups ['A', 'B']; continuing run"});
    EXPECT_EQ(count_of(logs.take(), "placement: direct detail decision form=W2"), 10);
    EXPECT_TRUE(t.p.fills.empty());
    EXPECT_TRUE(t.p.focus_free());
}

// Identity controls that appear a second after the page opens read as absent first: the second look
// finds the record, which is then matched and filled, never taken for a blank page.
TEST(DirectDetailWalk, APageWhoseIdentityShowsLateIsMatchedNotFilledAsBlank) {
    Walk t({.records = {record_of(group_a())},
            .late_controls = {"W2_EIN", "W2_NAME"},
            .late_by = std::chrono::seconds(1)});
    LogCapture logs;
    const auto result = t.walk({group_c(), group_a()});
    EXPECT_NE(logs.take().find("RACE: the detail was populated, the blank verdict was wrong"), std::string::npos);
    ASSERT_FALSE(result.completed_data_ids.empty());
    EXPECT_EQ(result.completed_data_ids.front(), "A");
    const auto records = t.saved();
    EXPECT_EQ(records[0].at("W2_NAME"), "ACME INC");
    EXPECT_TRUE(t.p.focus_free());
}

}  // namespace

namespace {

// A screen reached only through its picker: the first row is opened and the walk takes over; a
// payload without records opens nothing.
TEST(PickerOnly, TheFirstRowOpensAndTheWalkPlacesEveryRecord) {
    Walk t({.records = {record_of(group_a())}});
    t.response.rows = {group_a(), group_c()};
    auto picker = t.p.s.element(t.screens.show_picker("btnW2"));
    t.p.mark();
    drake::FormResult result;
    placement::fill_records_through_picker(t.p.context, t.response, t.response.screen, t.list, picker, {}, result);
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(t.saved().size(), 2u);
    EXPECT_TRUE(t.p.focus_free());

    Walk empty({.records = {record_of(group_a())}});
    picker = empty.p.s.element(empty.screens.show_picker("btnW2"));
    empty.p.mark();
    LogCapture logs;
    drake::FormResult nothing;
    placement::fill_records_through_picker(empty.p.context, empty.response, empty.response.screen, empty.list, picker, {},
                                           nothing);
    EXPECT_NE(logs.take().find("placement: picker opened for form=W2 with no records to fill"), std::string::npos);
    EXPECT_TRUE(drake::connection::list_tax_windows(empty.p.menu_element).empty());
    EXPECT_TRUE(empty.p.focus_free());
}

}  // namespace

// Placing a form's records on the simulated Drake against the stand-in back end's row matcher: the
// plan asked once with every group, each opened record proven before it is written, and the back end's
// request log read back.
#include <stdexcept>

#include <common/http_client.hpp>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/placement/k199.hpp"
#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/server/client.hpp"
#include "simulator/drake_tax/multi_record.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"
#include "../unit/placement_fixture.hpp"

namespace {

using namespace sidecar_test;
namespace placement = drake::placement;
namespace dt = sim::drake_tax;
using nlohmann::json;

constexpr const char* RUN_ID = "run-placement";
constexpr const char* TOKEN = "token-placement";
constexpr const char* RESOLVE_PATH = "/api/ext/quikpass/desktop/resolve-rows/";

dt::RecordValues b_record() {
    return {{"W2_EIN", "98-7654321"}, {"W2_NAME", "BETA LLC"}, {"W2_WAGES", "20000"}, {"W2_FED", "1500"}};
}
dt::RecordValues a_record() { return {{"W2_EIN", "12-3456789"}, {"W2_NAME", "ACME INC"}, {"W2_WAGES", "50000"}}; }

contracts::DesktopRecordListConfig picker_list() {
    auto list = w2_record_list();
    list.new_row_label = dt::CREATE_NEW_RECORD;
    return list;
}

json form_json(const contracts::DesktopRecordListConfig& list) { return record_list_form_json("W2", "W-2", "btnW2", list); }

// A W-2 screen holding `records` behind its picker, the stand-in back end, and a resolve-rows callback
// that raises on a failed call, as the run worker's does.
struct PlannedW2 {
    PlacementDrake p;
    dt::MultiRecordScreens screens{p.s.drake};
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook_desktop::server::client::BackendClient> client;
    contracts::DesktopFormResponse response;
    contracts::DesktopRecordListConfig list = picker_list();

    explicit PlannedW2(dt::MultiRecordModel model, contracts::DesktopRecordListConfig record_list = picker_list())
        : list(std::move(record_list)) {
        lumenook::testing::SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.forms = {form_json(list)};
        paths.add_run(run);
        backend.start();
        client = std::make_shared<lumenook_desktop::server::client::BackendClient>(
            backend.base_url(), TOKEN, RUN_ID, "drake_desktop", "client-1", 2025, http, p.s.clock,
            [](std::string_view) { return std::optional<std::string>(); });
        p.callback = [c = client](const std::string& form, const auto& groups, const auto& rows,
                                  const contracts::DesktopDetailCheck* check) {
            auto answer = c->resolve_rows(form, groups, rows, check ? std::optional(*check) : std::nullopt);
            if (!answer) throw std::runtime_error(answer.error().message);
            return *answer;
        };
        p.menu_element = p.s.element(p.s.drake.open_return("DOE, JANE", {{"NEWTAB_PER_0", "General"}}, {w2_screen_model()}));
        model.nav_aid = "btnW2";
        model.picker_name = "W2";
        model.columns = {"W2_NAME", "W2_EIN"};
        screens.add(std::move(model));
        response.form_code = "W2";
        response.form_label = "W-2";
        response.screen = w2_screen();
        response.screen.record_list = list;
    }
    ~PlannedW2() { backend.stop(); }

    // Presses the screen's button as navigation does and answers the picker it raised.
    drake::Element open_picker() {
        const auto picker = screens.show_picker("btnW2");
        p.mark();
        return p.s.element(picker);
    }
    drake::FormResult place(const std::vector<contracts::DesktopFieldGroup>& groups, bool allow_create = true) {
        const auto picker = open_picker();
        drake::FormResult result;
        placement::execute_planned_record_list(p.context, response, response.screen, list, picker, groups, {}, result,
                                               allow_create);
        return result;
    }
    std::vector<json> asked() const {
        std::vector<json> out;
        for (const auto& r : backend.requests_to(RESOLVE_PATH)) out.push_back(r.json());
        return out;
    }
    // The records once every open page has been closed (which saves it).
    std::vector<dt::RecordValues> saved() {
        for (const auto& w : drake::connection::list_tax_windows(p.menu_element))
            p.s.desktop->win32()->PostMessageW(drake::connection::get_hwnd(w), platform::win32::WM_KEYDOWN,
                                               platform::win32::VK_ESCAPE, 0);
        return screens.records("btnW2");
    }
};

contracts::DesktopFieldGroup a_prime() {
    auto a = group_a();
    a.fields.push_back({"w2.federal_withholding", "4200", false});
    return a;
}

TEST(PlannedRecordList, AnExistingRecordGetsItsGapsFilledAndANewOneComesFromCreateNewRecord) {
    PlannedW2 t({.records = {b_record(), a_record()}});
    const auto result = t.place({a_prime(), group_c()});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{0, 1}));

    const auto asked = t.asked();
    ASSERT_EQ(asked.size(), 3u);  // the plan, then one check per opened record
    EXPECT_FALSE(asked[0].contains("detailCheck"));
    ASSERT_EQ(asked[0]["groups"].size(), 2u);
    EXPECT_EQ(asked[0]["groups"][0]["dataId"], "A");
    EXPECT_EQ(asked[0]["groups"][1]["dataId"], "C");
    EXPECT_EQ(asked[1]["detailCheck"]["dataId"], "A");
    EXPECT_EQ(asked[2]["detailCheck"]["dataId"], "C");
    EXPECT_TRUE(t.p.focus_free());

    const auto records = t.saved();
    ASSERT_EQ(records.size(), 3u);  // no third W-2 for A
    EXPECT_EQ(records[0], b_record());
    auto a_filled = a_record();
    a_filled["W2_FED"] = "4200";
    EXPECT_EQ(records[1], a_filled);
    EXPECT_EQ(records[2].at("W2_NAME"), "GAMMA CO");
}

TEST(PlannedRecordList, ARowThatOpensAnotherRecordIsRefusedAndTheNextRecordIsStillPlaced) {
    PlannedW2 t({.records = {b_record(), a_record()}, .opens_wrong_row = std::pair{1, 0}});
    const auto result = t.place({a_prime(), group_c()});
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "Record A: row 1 holds a different record \u2014 employer_ein: ours '\u20266789' vs "
                                 "Drake '\u20264321'; employer_name: ours 'ACME INC' vs Drake 'BETA LLC'"}));
    EXPECT_FALSE(result.retryable);
    EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{"C"});
    const auto records = t.saved();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], b_record());
    EXPECT_EQ(records[1], a_record());
    EXPECT_TRUE(t.p.focus_free());
}

TEST(PlannedRecordList, TwoRecordsOfOnePayerTakeTwoRows) {
    auto list = picker_list();
    list.detail_match_fields = {"w2.employer_name"};  // no identifier, no verify column
    PlannedW2 t({.records = {{{"W2_NAME", "FIRST BANK"}}, {{"W2_NAME", "FIRST BANK"}}}}, list);
    auto x = employer("X", "", "FIRST BANK", "10");
    auto y = employer("Y", "", "FIRST BANK", "20");
    const auto result = t.place({x, y});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    ASSERT_EQ(t.asked().size(), 3u);
    EXPECT_EQ(t.asked()[0]["groups"].size(), 2u);  // both in one call: the matcher hands out one row each
    const auto records = t.saved();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("W2_WAGES"), "10");
    EXPECT_EQ(records[1].at("W2_WAGES"), "20");
    EXPECT_TRUE(t.p.focus_free());
}

TEST(PlannedRecordList, PositionsOnlyWithEveryRecordPresentClosesThePickerAndOpensNothing) {
    PlannedW2 t({.records = {b_record(), a_record()}});
    t.response.positions_only = true;
    const auto result = t.place({group_a(), group_b()});
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.completed_data_ids.empty());
    EXPECT_TRUE(t.p.fills.empty());
    EXPECT_TRUE(drake::connection::list_tax_windows(t.p.menu_element).empty());
    EXPECT_FALSE(drake::surface::find_existing_forms_picker(*t.p.s.seams, *t.p.menu_element));
    EXPECT_EQ(t.asked().size(), 1u);
    EXPECT_TRUE(t.p.focus_free());
}

TEST(PlannedRecordList, TheSubScreenPassRefusesToCreateAndPlacesTheNextRecord) {
    PlannedW2 t({.records = {b_record(), a_record()}});
    const auto result = t.place({group_c(), a_prime()}, /*allow_create=*/false);
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "Record C was not found on the screen when re-opening it to fill its sub-screen tab; "
                                 "refusing to create a second record"}));
    EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{"A"});
    EXPECT_EQ(t.saved().size(), 2u);
    EXPECT_TRUE(t.p.focus_free());
}

// The picker's rows never show text, so the matcher answers `create_new`; the new-record row then opens
// an existing record: adopted when it is this record's alone, refused when two records claim it.
TEST(PlannedRecordList, ACreateThatOpensAPopulatedRecordIsAdoptedOnlyWhenItIsThisRecordsAlone) {
    for (const bool twin : {false, true}) {
        SCOPED_TRACE(twin ? "two records claim it" : "this record's alone");
        PlannedW2 t({.records = {a_record()},
                     .picker_rows_blank_for = std::chrono::hours(1),
                     .opens_wrong_row = std::pair{1, 0}});
        auto second = twin ? group_a() : group_c();
        if (twin) second.data_id = "A2";
        const auto result = t.place({a_prime(), second});
        if (twin) {
            ASSERT_FALSE(result.errors.empty());
            EXPECT_EQ(result.errors[0], "Record A: row None holds a different record \u2014 it already holds record A, A2");
        } else {
            EXPECT_TRUE(result.errors.empty()) << result.errors.front();
            EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"A", "C"}));
            const auto records = t.saved();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].at("W2_FED"), "4200");
        }
        EXPECT_TRUE(t.p.focus_free());
    }
}

// A back end without the detail check leaves the verdict to the local rules (one WARNING per check);
// a failing call leaves placement as it came, nothing guessed.
TEST(PlannedRecordList, TheLocalVerdictStandsInAndAFailingCallPropagates) {
    {
        PlannedW2 t({.records = {b_record(), a_record()}});
        sidecar_test::LogCapture logs;
        t.paths.add_run([&] {
            lumenook::testing::SidecarRun r;
            r.run_id = RUN_ID;
            r.token = TOKEN;
            r.forms = {form_json(t.list)};
            r.resolve_rows_without_detail_decision = true;
            return r;
        }());
        const auto result = t.place({a_prime(), group_c()});
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_EQ(count_of(logs.take(), "detail_verdict: backend returned no detail decision form=W2"), 2);
    }
    struct Failure {
        std::string name;
        std::function<void(PlannedW2&)> script;
        std::string message;
    };
    const std::vector<Failure> failures{
        {"an error status", [](PlannedW2& t) { t.backend.fail_next(RESOLVE_PATH, 1); }, "500"},
        {"content that is not an object",
         [](PlannedW2& t) {
             t.backend.always_answer(RESOLVE_PATH, {.status = 200, .body = R"({"content": [1, 2]})"});
         },
         "content"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        PlannedW2 t({.records = {b_record(), a_record()}});
        f.script(t);
        const auto picker = t.open_picker();
        drake::FormResult result;
        try {
            placement::execute_planned_record_list(t.p.context, t.response, t.response.screen, t.list, picker,
                                                   {a_prime(), group_c()}, {}, result);
            ADD_FAILURE() << "the failed call did not propagate";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(t.p.fills.empty());
        EXPECT_TRUE(drake::connection::list_tax_windows(t.p.menu_element).empty());
    }
}

}  // namespace

namespace {

using sidecar_test::contracts::DesktopFieldGroup;

json locator_json(const std::string& aid) { return {{"type", "automationId"}, {"value", aid}}; }

json list_json(const contracts::DesktopRecordListConfig& list) {
    return {{"mode", list.mode},
            {"grid", locator_json(list.grid.value)},
            {"newRowLabel", list.new_row_label},
            {"matchColIndex", list.match_col_index},
            {"matchField", list.match_field},
            {"detailMatchFields", list.detail_match_fields}};
}

contracts::DesktopRecordListConfig picker_list_of(const std::string& match_field, std::vector<std::string> detail) {
    contracts::DesktopRecordListConfig list;
    list.mode = "existing_forms";
    list.grid = {.value = "MultiInstanceDataGrid"};
    list.detail_open = contracts::DesktopLocator{.value = "MultiInstanceSelectionWindow_ButtonOpen"};
    list.new_row_label = dt::CREATE_NEW_RECORD;
    list.match_col_index = 1;
    list.match_field = match_field;
    list.detail_match_fields = std::move(detail);
    return list;
}

contracts::DesktopScreen k1p_screen() {
    contracts::DesktopScreen s;
    s.nav_target = {.value = "btnK1P"};
    s.signal_key = "K1P - Partnership";
    s.main_form_tab_aid = "TAB_K1P_1";
    s.record_list = picker_list_of("k1p.name", {"k1p.ein", "k1p.name"});
    s.fields.items = {{"k1p.ein", edit("K1P_EIN")}, {"k1p.name", edit("K1P_NAME")}};
    contracts::DesktopSubScreen link;
    link.launch = {.value = "TAB_K1P_2"};
    link.signal_key = "K1P - 199A";
    link.k199_link = contracts::DesktopLocator{.value = "btnK199Link"};
    s.sub_screens.items = {{"k199", link}};
    return s;
}

contracts::DesktopScreen k199_screen() {
    contracts::DesktopScreen s;
    s.nav_target = {.value = "btnK199"};
    s.signal_key = "K199 - 199A Info";
    s.record_list = picker_list_of("k199.name", {"k199.name"});
    s.fields.items = {{"k199.name", edit("K199_NAME")}, {"k199.qbi", edit("K199_QBI")}};
    s.parent_screens.items = {{"K1P", k1p_screen()}};
    return s;
}

DesktopFieldGroup k199_group(const std::string& id, const std::string& activity, const std::string& ein,
                             const std::string& partnership) {
    DesktopFieldGroup g;
    g.data_id = id;
    g.fields = {{"k199.name", activity, false}, {"k199.qbi", "100", false}};
    g.parent_screen_code = "K1P";
    g.parent_identity = {{"k1p.ein", ein, false}, {"k1p.name", partnership, false}};
    return g;
}

// A return with two K1Ps behind their picker (rows blank for 0.3 s) and K199 reached only through a
// K-1's link, with the stand-in back end that knows both record lists.
struct K199Return {
    PlacementDrake p;
    dt::MultiRecordScreens screens{p.s.drake};
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook_desktop::server::client::BackendClient> client;
    contracts::DesktopFormResponse response;

    explicit K199Return(std::optional<std::pair<int, int>> wrong_k1 = std::nullopt) {
        const auto screen = k199_screen();
        json k1p = {{"navTarget", locator_json("btnK1P")}, {"recordList", list_json(*k1p_screen().record_list)}};
        json k199 = {{"navTarget", locator_json("btnK199")},
                     {"recordList", list_json(*screen.record_list)},
                     {"parentScreens", {{"K1P", k1p}}}};
        lumenook::testing::SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.forms = {{{"formCode", "K199"}, {"screen", k199}}};
        paths.add_run(run);
        backend.start();
        client = std::make_shared<lumenook_desktop::server::client::BackendClient>(
            backend.base_url(), TOKEN, RUN_ID, "drake_desktop", "client-1", 2025, http, p.s.clock,
            [](std::string_view) { return std::optional<std::string>(); });
        p.callback = [c = client](const std::string& form, const auto& groups, const auto& rows,
                                  const contracts::DesktopDetailCheck* check) {
            auto answer = c->resolve_rows(form, groups, rows, check ? std::optional(*check) : std::nullopt);
            if (!answer) throw std::runtime_error(answer.error().message);
            return *answer;
        };
        ScreenModel k1p_model{.nav_aid = "btnK1P", .tabs = {"K1P - Partnership", "K1P - 199A"},
                              .tab_aids = {"TAB_K1P_1", "TAB_K1P_2"}};
        k1p_model.controls = {{.auto_id = "K1P_EIN"}, {.auto_id = "K1P_NAME"}};
        ScreenModel k199_model{.nav_aid = "btnK199", .tabs = {"K199 - 199A Info"}};
        k199_model.controls = {{.auto_id = "K199_NAME"}, {.auto_id = "K199_QBI"}};
        p.menu_element = p.s.element(
            p.s.drake.open_return("DOE, JANE", {{"NEWTAB_PER_0", "General"}}, {k1p_model, k199_model}));
        screens.add({.nav_aid = "btnK1P",
                     .picker_name = "K1P",
                     .columns = {"K1P_NAME", "K1P_EIN"},
                     .records = {{{"K1P_EIN", "11-1111111"}, {"K1P_NAME", "ALPHA PARTNERS"}},
                                 {{"K1P_EIN", "22-2222222"}, {"K1P_NAME", "BRAVO FUND"}}},
                     .picker_rows_blank_for = std::chrono::milliseconds(300),
                     .opens_wrong_row = wrong_k1,
                     .link_aid = "btnK199Link",
                     .link_opens = "btnK199"});
        screens.add({.nav_aid = "btnK199", .picker_name = "K199", .columns = {"K199_NAME"},
                     .button_opens_first_record = true});
        response.form_code = "K199";
        response.screen = screen;
        p.mark();
    }
    ~K199Return() { backend.stop(); }
};

TEST(K199Placement, EachOwnersRecordsGoThroughItsOwnK1AfterTheOwnerIsProven) {
    for (const bool wrong_first : {false, true}) {
        SCOPED_TRACE(wrong_first ? "the first pick opens the other K-1" : "every pick opens its row");
        K199Return t(wrong_first ? std::optional(std::pair{0, 1}) : std::nullopt);
        sidecar_test::LogCapture logs;
        const auto first = k199_group("K1:a", "ALPHA ACTIVITY", "11-1111111", "ALPHA PARTNERS");
        const auto second = k199_group("K2:a", "BRAVO ACTIVITY", "22-2222222", "BRAVO FUND");
        const auto [reached, error] = placement::navigate_to_k199_picker(t.p.context, first, t.response.screen);
        ASSERT_FALSE(error) << *error;
        ASSERT_EQ(reached->kind, drake::surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER);
        drake::FormResult result;
        placement::execute_planned_record_list(t.p.context, t.response, t.response.screen, *t.response.screen.record_list,
                                               *reached->host, {first, second}, {}, result);
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"K1:a", "K2:a"}));
        const auto log = logs.take();
        // The list was read once its rows showed text.
        EXPECT_NE(log.find("k199: K1P list rows for group K1:a: [row 0: 1=len=14; row 1: 1=len=10;"),
                  std::string::npos)
            << log;
        EXPECT_EQ(count_of(log, "placement: K199 moves to another K-1 (K1 -> K2)"), 1);
        EXPECT_EQ(count_of(log, "k199: The opened K-1 is not the one that owns this K199 group"), wrong_first ? 1 : 0);
        // One K-1 behind the last K199 record: the first was closed before the second opened.
        EXPECT_EQ(drake::connection::list_tax_windows(t.p.menu_element).size(), 2u);
        for (const auto& w : drake::connection::list_tax_windows(t.p.menu_element))
            t.p.s.desktop->win32()->PostMessageW(drake::connection::get_hwnd(w), platform::win32::WM_KEYDOWN,
                                                 platform::win32::VK_ESCAPE, 0);
        const auto alpha = t.screens.owned_records("btnK199", "btnK1P:0");
        const auto bravo = t.screens.owned_records("btnK199", "btnK1P:1");
        ASSERT_EQ(alpha.size(), 1u);
        ASSERT_EQ(bravo.size(), 1u);
        EXPECT_EQ(alpha[0].at("K199_NAME"), "ALPHA ACTIVITY");
        EXPECT_EQ(bravo[0].at("K199_NAME"), "BRAVO ACTIVITY");
        EXPECT_TRUE(t.p.focus_free());
    }
}

TEST(K199Placement, AnOwnerMissingFromTheK1ListMustBeFilledFirst) {
    K199Return t;
    const auto orphan = k199_group("K3:a", "CHARLIE ACTIVITY", "33-3333333", "CHARLIE LP");
    const auto [reached, error] = placement::navigate_to_k199_picker(t.p.context, orphan, t.response.screen);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The K1P record owning K199 group K3:a is not in Drake's list (matcher answered create_new) "
                      "\u2014 K1P must be filled before K199");
    auto unknown = orphan;
    unknown.parent_screen_code.reset();
    EXPECT_EQ(placement::navigate_to_k199_picker(t.p.context, unknown, t.response.screen).second,
              "K199 group K3:a: no parent screen info for parent_screen_code=<none>");
    EXPECT_TRUE(t.p.focus_free());
}

}  // namespace

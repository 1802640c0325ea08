// Inline-grid records (dependents) placed on the simulated Drake against the stand-in back end's row
// matcher: each record's row asked of the back end in turn with every group, a latched required-fields
// modal stopping the loop paused until the resume, and a grid that opened as a detail form (grid data
// entry off) entered page by page with a warning. The grid-row writes and the dialog watcher run on
// threads of their own under claims on a stepped clock, so every budget runs out as the code's timing
// says, at no real cost.
#include <common/http_client.hpp>
#include <stdexcept>

#include "../unit/placement_fixture.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"
#include "lumenook_desktop/automation/drake/placement/dispatcher.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"
#include "lumenook_desktop/server/client.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

// Named, not anonymous: the test sources are compiled together and share one translation unit.
namespace inline_grid_test {

using namespace sidecar_test;
namespace placement = drake::placement;
namespace dialogs = drake::dialogs;
namespace dt = sim::drake_tax;
using nlohmann::json;

constexpr const char* RUN_ID = "run-inline-grid";
constexpr const char* TOKEN = "token-inline-grid";
constexpr const char* RESOLVE = "/api/ext/quikpass/desktop/resolve-rows/";

contracts::DesktopRecordListConfig dependents_list() {
    contracts::DesktopRecordListConfig list;
    list.mode = "inline_grid";
    list.grid = {.value = "grdDependents"};
    list.new_row_label = "New Record";
    list.match_col_index = 1;
    list.match_field = "dependent.first_name";
    list.detail_match_fields = {"dependent.first_name", "dependent.last_name"};
    return list;
}

json dependents_form_json() { return record_list_form_json("DEP", "Dependents", "btnDep", dependents_list()); }

// Drake's dependents grid holding ANN and its blank row; a saved record must hold a date of birth.
dt::GridModel dependents_grid() {
    return {.auto_id = "grdDependents",
            .rows = {{"ANN", "DOE", "01-02-2003"}, {"", "", ""}},
            .columns = {"txtFirst", "txtLast", "txtDob"},
            .detail = {{.auto_id = "txtFirst"},
                       {.auto_id = "txtLast"},
                       {.auto_id = "txtDob", .format = dt::Format::Date}},
            .required = {"txtDob"},
            .item_detail_button = true,
            .new_row_label = "New Record"};
}

contracts::DesktopFieldGroup dependent(const std::string& id, const std::string& first,
                                       const std::string& dob) {
    contracts::DesktopFieldGroup g;
    g.data_id = id;
    g.fields = {{"dependent.first_name", first, false}, {"dependent.last_name", "DOE", false}};
    if (!dob.empty()) g.fields.push_back({"dependent.dob", dob, false});
    return g;
}

struct InlineGrid {
    SteppedDrake s;
    drake::FormRunContext context;
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook_desktop::server::client::BackendClient> client;
    std::shared_ptr<dialogs::PauseSignal> signal = std::make_shared<dialogs::PauseSignal>();
    contracts::DesktopFormResponse response;
    contracts::DesktopRecordListConfig list = dependents_list();
    std::vector<std::string> progress;
    sim::NodePtr screen_node;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;

    explicit InlineGrid(bool grid_data_entry = true) {
        lumenook::testing::SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.forms = {dependents_form_json()};
        paths.add_run(run);
        backend.start();
        client = std::make_shared<lumenook_desktop::server::client::BackendClient>(
            backend.base_url(), TOKEN, RUN_ID, "drake_desktop", "client-1", 2025, http, s.clock,
            [](std::string_view) { return std::optional<std::string>(); });

        s.drake.set_grid_data_entry(grid_data_entry);
        s.drake.open_return("DOE, JANE", {},
                            {{.nav_aid = "btnDep", .tabs = {"Dependents"}, .grid = dependents_grid()}},
                            "123-45-6789");
        const auto menu = s.element(s.drake.menu());
        context.desktop = s.seams;
        context.menu = [menu] { return drake::MaybeElement(menu); };
        context.resolve_rows = [c = client] {
            return std::optional<drake::ResolveRowsCallback>([c](const std::string& form, const auto& groups,
                                                                 const auto& rows,
                                                                 const contracts::DesktopDetailCheck* check) {
                auto answer =
                    c->resolve_rows(form, groups, rows, check ? std::optional(*check) : std::nullopt);
                if (!answer) throw std::runtime_error(answer.error().message);
                return *answer;
            });
        };
        // The detail-page fallback writes through the run's field writer; here straight into the controls.
        context.fill_fields = [this](const drake::Element& window,
                                     const std::vector<contracts::ExecutableField>& fields, std::stop_token,
                                     drake::FormResult& result) {
            for (const auto& f : fields) {
                if (const auto control = s.desktop->find_by_auto_id(f.auto_id, s.node(window))) {
                    std::lock_guard lock(s.desktop->mutex());
                    control->value = f.value;
                }
                result.record(drake::OUTCOME_WRITTEN, f.auto_id);
            }
            return false;
        };
        context.pause = std::make_shared<dialogs::PauseController>(
            s.seams, std::make_shared<drake::PoisonedFieldLog>(),
            [] { return std::optional<drake::ProcessId>(dt::DEFAULT_PID); },
            [menu] { return drake::MaybeElement(menu); });
        context.pause->set_pause_signal(signal);
        context.clear_view_print = [] {};
        context.report_progress = [this](const std::string& label, int done, int total) {
            progress.push_back(label + " " + std::to_string(done) + "/" + std::to_string(total));
        };

        response.form_code = "DEP";
        response.form_label = "Dependents";
        response.screen.nav_target = {.value = "btnDep"};
        response.screen.signal_key = "Dependents";
        response.screen.record_list = list;
        response.screen.fields.items = {{"dependent.first_name", edit("txtFirst")},
                                        {"dependent.last_name", edit("txtLast")},
                                        {"dependent.dob", edit("txtDob")}};
    }
    ~InlineGrid() { backend.stop(); }

    drake::FormResult place(const std::vector<contracts::DesktopFieldGroup>& rows, bool is_resume = false) {
        response.rows = rows;
        if (!screen_node) screen_node = s.drake.open_screen("btnDep");  // a resume finds the screen still up
        const auto screen = s.element(screen_node);
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
        const drake::surface::DrakeSurface landed{.kind = drake::surface::DrakeSurfaceKind::DETAIL_FORM,
                                                  .host = screen,
                                                  .tax_screen = screen,
                                                  .title = "Dependents"};
        drake::FormResult result;
        placement::execute_detail_form(context, response, response.screen, landed, list, {}, {}, result,
                                       is_resume);
        return result;
    }
    // Each row plan asked of the back end: the data ids it carried.
    std::vector<std::vector<std::string>> plans() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : backend.requests_to(RESOLVE)) {
            const auto body = r.json();
            if (body.contains("detailCheck") && !body["detailCheck"].is_null()) continue;
            std::vector<std::string> ids;
            for (const auto& g : body["groups"]) ids.push_back(g["dataId"]);
            out.push_back(ids);
        }
        return out;
    }
    // The first names Drake saved, by grid row (empty for a row never saved while the test ran).
    std::vector<std::string> first_names() const {
        std::vector<std::string> out;
        for (const auto& r : s.drake.records("btnDep")) {
            const auto v = r.values.find("txtFirst");
            out.push_back(v == r.values.end() ? std::string{} : v->second);
        }
        return out;
    }
    ::testing::AssertionResult focus_free() const {
        return sim::stayed_focus_free(*s.desktop, since, foreground);
    }
};

// ANN is already in row 0: her row is opened and proven, her values left as they are; BOB takes the
// blank row. Both rows were asked with both groups, one record at a time.
TEST(InlineGridPlacement, EachRecordsRowIsAskedInTurnAndANewOneTakesTheBlankRow) {
    InlineGrid t;
    const auto result = t.place({dependent("d-ann", "ANN", ""), dependent("d-bob", "BOB", "08112017")});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{0, 1}));
    EXPECT_TRUE(result.completed_data_ids.empty());  // the inline grid reports row indices only
    using Ids = std::vector<std::string>;
    EXPECT_EQ(t.plans(), (std::vector<Ids>{{"d-ann", "d-bob"}, {"d-ann", "d-bob"}}));
    EXPECT_EQ(t.first_names(), (Ids{"ANN", "BOB"}));
    EXPECT_EQ(t.s.drake.records("btnDep")[0].values.at("txtDob"), "01-02-2003");
    EXPECT_EQ(t.progress, (Ids{"Dependents 0/2", "Dependents 1/2", "Dependents 2/2"}));
    EXPECT_TRUE(t.focus_free());
}

// A screen configured before row matching: each record goes to the row at its payload position, and
// the record check still refuses to write over the one already there.
TEST(InlineGridPlacement, WithoutARowMatcherEachRecordTakesTheRowAtItsPosition) {
    InlineGrid t;
    t.context.resolve_rows = [] { return std::optional<drake::ResolveRowsCallback>(); };
    const auto result =
        t.place({dependent("d-ann", "ANN", "02032004"), dependent("d-bob", "BOB", "08112017")});
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"Record d-ann: row 0 holds a different record \u2014 it already "
                                       "holds record d-ann"});
    EXPECT_EQ(result.completed_row_indices, std::vector<int>{1});
    EXPECT_TRUE(t.plans().empty());
    const auto records = t.s.drake.records("btnDep");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].values.at("txtDob"), "01-02-2003");
    EXPECT_EQ(records[1].values.at("txtFirst"), "BOB");
    EXPECT_TRUE(t.focus_free());
}

// The back end matches ANN by name with a changed date of birth and names it to rewrite: written last
// and overriding, it replaces the one Drake holds, where a gap fill would have left the old one.
TEST(InlineGridPlacement, AMatchWithAChangedIdentifierRewritesItOnTheRow) {
    InlineGrid t;
    const auto backend = t.context.resolve_rows();
    t.context.resolve_rows = [backend] {
        return std::optional<drake::ResolveRowsCallback>(
            [backend](const std::string& form, const auto& groups, const auto& rows,
                      const contracts::DesktopDetailCheck* check) {
                if (!check) return (*backend)(form, groups, rows, check);
                contracts::DesktopResolveRowsResponse answer;
                answer.detail_decision = matching(check->data_id, "id_changed", {"dependent.dob"});
                return answer;
            });
    };
    sidecar_test::LogCapture logs;
    const auto result = t.place({dependent("d-ann", "ANN", "02032004")});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.completed_row_indices, std::vector<int>{0});
    EXPECT_EQ(count_of(logs.take(), "placement: data_id=d-ann matched by name with a changed identifier"), 1);
    EXPECT_EQ(t.s.drake.records("btnDep")[0].values.at("txtDob"), "02-03-2004");
    EXPECT_TRUE(t.focus_free());
}

// BOB lacks his date of birth, so saving him raises Drake's required-fields modal, which the watcher
// latches: the loop stops paused before CAT is asked. Once the preparer completed BOB, the resume
// finds him in his row and CAT takes the next blank one.
TEST(InlineGridPlacement, ARequiredFieldsModalBetweenRowsPausesTheLoopAndTheRowsLeftWaitForTheResume) {
    InlineGrid t;
    dialogs::DialogWatcher watcher(t.signal, t.s.seams, {.drake_pid = dt::DEFAULT_PID});
    watcher.start();
    const auto bob = dependent("d-bob", "BOB", "");
    const auto cat = dependent("d-cat", "CAT", "03152019");
    const auto paused = t.place({bob, cat});
    watcher.stop();
    EXPECT_TRUE(paused.user_pause_required);
    ASSERT_TRUE(paused.pause_dialog);
    EXPECT_EQ(paused.pause_dialog->rule_id, "required_fields_efile");
    EXPECT_TRUE(paused.completed_row_indices.empty());
    using Ids = std::vector<std::string>;
    EXPECT_EQ(t.plans(), (std::vector<Ids>{{"d-bob", "d-cat"}}));  // CAT was never asked
    EXPECT_TRUE(t.first_names().empty());  // nothing saved (ANN's row 0 is never opened in this test)
    EXPECT_TRUE(t.focus_free());

    // The preparer answers the prompt, types BOB's date of birth and closes his page.
    const auto prompt = t.s.desktop->find([](const sim::Node& n) { return n.class_name == "#32770"; });
    ASSERT_TRUE(prompt);
    t.s.desktop->remove(prompt);
    const auto dob = t.s.desktop->find_by_auto_id("txtDob");
    ASSERT_TRUE(dob);
    {
        std::lock_guard lock(t.s.desktop->mutex());
        dob->value = "07-04-2018";
        dob->committed_value = "07-04-2018";
    }
    t.s.desktop->win32()->PostMessageW(t.screen_node->hwnd, platform::win32::WM_KEYDOWN,
                                       platform::win32::VK_ESCAPE, 0);
    ASSERT_EQ(t.first_names(), (Ids{"", "BOB"}));
    t.signal->clear();

    const auto resumed = t.place({bob, cat}, /*is_resume=*/true);
    EXPECT_TRUE(resumed.errors.empty()) << resumed.errors.front();
    EXPECT_FALSE(resumed.user_pause_required);
    EXPECT_EQ(resumed.completed_row_indices, (std::vector<int>{0, 1}));
    EXPECT_EQ(t.first_names(), (Ids{"", "BOB", "CAT"}));
    EXPECT_EQ(t.s.drake.records("btnDep")[1].values.at("txtDob"), "07-04-2018");  // the preparer's, kept
    EXPECT_TRUE(t.focus_free());
}

// With grid data entry off the screen opens as the grid's detail page: the record is entered there,
// with a warning naming the form.
TEST(InlineGridPlacement, AGridThatOpensAsADetailFormFallsBackToTheDetailPageWithAWarning) {
    InlineGrid t(/*grid_data_entry=*/false);
    sidecar_test::LogCapture logs;
    const auto result = t.place({dependent("d-bob", "BOB", "08112017")});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(
        result.warnings,
        std::vector<std::string>{"Drake opened Dependents as a detail form (grid data entry is off for this "
                                 "screen), so each record was entered on its own detail page"});
    EXPECT_EQ(count_of(logs.take(), "placement: inline_grid without datagrid form=DEP aid=grdDependents"), 1);
    EXPECT_EQ(result.completed_data_ids, std::vector<std::string>{"d-bob"});
    EXPECT_TRUE(t.focus_free());
}

}  // namespace inline_grid_test

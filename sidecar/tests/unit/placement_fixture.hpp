#pragma once
// Shared set-up of the placement tests: a W-2 screen of the simulated Drake with its employer's
// identifier and name as the record list's identity, the three employers the tests place, and a form
// run context whose field writing stores values straight into the simulated controls (the writer
// has tests of its own) and whose resolve-rows callback is the test's to set.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace sidecar_test {

namespace contracts = lumenook_desktop::contracts;
using sim::drake_tax::ControlModel;
using sim::drake_tax::ScreenModel;

inline contracts::DesktopControl edit(const std::string& aid) { return {.locator = {.value = aid}, .control_type = "Edit"}; }

inline contracts::DesktopRecordListConfig w2_record_list() {
    contracts::DesktopRecordListConfig list;
    list.mode = "existing_forms";
    list.grid = {.value = "MultiInstanceDataGrid"};
    list.detail_open = contracts::DesktopLocator{.value = "MultiInstanceSelectionWindow_ButtonOpen"};
    list.match_col_index = 1;
    list.match_field = "w2.employer_name";
    list.detail_match_fields = {"w2.employer_ein", "w2.employer_name"};
    return list;
}

// A run file's form whose screen opens from `nav_aid` and holds the record list `list`.
inline nlohmann::json record_list_form_json(const std::string& code, const std::string& label, const std::string& nav_aid,
                                            const contracts::DesktopRecordListConfig& list) {
    return {{"formCode", code},
            {"formLabel", label},
            {"screen",
             {{"navTarget", {{"type", "automationId"}, {"value", nav_aid}}},
              {"recordList",
               {{"mode", list.mode},
                {"grid", {{"type", "automationId"}, {"value", list.grid.value}}},
                {"newRowLabel", list.new_row_label},
                {"matchColIndex", list.match_col_index},
                {"matchField", list.match_field},
                {"detailMatchFields", list.detail_match_fields}}}}},
            {"clientRef", nlohmann::json::object()}};
}

inline contracts::DesktopScreen w2_screen() {
    contracts::DesktopScreen screen;
    screen.nav_target = {.value = "btnW2"};
    screen.signal_key = "W2 - Wages";
    screen.record_list = w2_record_list();
    screen.fields.items = {{"w2.employer_ein", edit("W2_EIN")}, {"w2.employer_name", edit("W2_NAME")},
                           {"w2.wages", edit("W2_WAGES")}, {"w2.federal_withholding", edit("W2_FED")}};
    return screen;
}

inline contracts::DesktopFieldGroup employer(const std::string& id, const std::string& ein, const std::string& name,
                                             const std::string& wages) {
    contracts::DesktopFieldGroup group;
    group.data_id = id;
    group.fields = {{"w2.employer_ein", ein, false}, {"w2.employer_name", name, false}, {"w2.wages", wages, false}};
    return group;
}

// A back-end verdict that matches one record.
inline contracts::DesktopDetailDecision matching(const std::string& id, const std::string& tier,
                                                 std::vector<std::string> rewrite = {}) {
    contracts::DesktopDetailDecision decision;
    decision.matches.push_back({id, tier, std::move(rewrite)});
    return decision;
}
inline contracts::DesktopFieldGroup group_a() { return employer("A", "12-3456789", "ACME INC", "50000"); }
inline contracts::DesktopFieldGroup group_b() { return employer("B", "98-7654321", "BETA LLC", "20000"); }
inline contracts::DesktopFieldGroup group_c() { return employer("C", "11-2223333", "GAMMA CO", "7000"); }

inline ScreenModel w2_screen_model(const std::string& ein = "", const std::string& name = "", bool with_name = true) {
    ScreenModel model{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}};
    model.controls.push_back({.auto_id = "W2_EIN", .value = ein});
    if (with_name) model.controls.push_back({.auto_id = "W2_NAME", .value = name});
    model.controls.push_back({.auto_id = "W2_WAGES"});
    model.controls.push_back({.auto_id = "W2_FED"});
    return model;
}

struct PlacementDrake {
    SimulatedDrake s;
    drake::FormRunContext context;
    std::optional<drake::ResolveRowsCallback> callback;
    // Every fill_fields call: the window's handle and the fields in order.
    struct Fill {
        platform::win32::HWND window = 0;
        std::vector<contracts::ExecutableField> fields;
    };
    std::vector<Fill> fills;
    std::size_t since = 0;
    platform::win32::HWND foreground = 0;
    drake::MaybeElement menu_element;

    PlacementDrake() {
        context.desktop = s.seams;
        context.menu = [this] { return menu_element; };
        context.resolve_rows = [this] { return callback; };
        context.fill_fields = [this](const drake::Element& window, const std::vector<contracts::ExecutableField>& fields,
                                     std::stop_token, drake::FormResult& result) {
            const auto node = s.node(window);
            fills.push_back({node ? node->hwnd : 0, fields});
            for (const auto& f : fields) {
                if (const auto control = s.desktop->find_by_auto_id(f.auto_id, node)) {
                    std::lock_guard lock(s.desktop->mutex());
                    control->value = f.value;
                    control->committed_value = f.value;
                }
                result.record(drake::OUTCOME_WRITTEN, f.auto_id);
            }
            return false;
        };
        context.clear_view_print = [] {};
        context.report_progress = [](const std::string&, int, int) {};
    }

    // Opens a return whose only screen is the W-2 with these identity values, and that screen.
    drake::Element open_w2_page(const std::string& ein, const std::string& name, bool with_name = true) {
        menu_element = s.element(s.drake.open_return("DOE, JANE", {}, {w2_screen_model(ein, name, with_name)}));
        const auto page = s.element(s.drake.open_screen("btnW2"));
        mark();
        return page;
    }
    void mark() {
        since = s.desktop->recorder().size();
        foreground = s.desktop->foreground();
    }
    ::testing::AssertionResult focus_free() const { return sim::stayed_focus_free(*s.desktop, since, foreground); }
    double now() const { return drake::monotonic_seconds(*s.clock); }
};

}  // namespace sidecar_test

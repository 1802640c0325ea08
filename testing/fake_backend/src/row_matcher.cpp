#include "testing/row_matcher.hpp"

#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/value_match.hpp"
#include "lumenook_desktop/server/contracts.hpp"
#include "testing/fake_backend.hpp"

namespace lumenook::testing {

namespace contracts = lumenook_desktop::contracts;
namespace vm = lumenook_desktop::automation::drake::value_match;
namespace verdict = lumenook_desktop::automation::drake::detail_verdict;
using json = nlohmann::json;

namespace {

std::string lower_trimmed(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string{} : s.substr(b, e - b + 1);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Row {
    std::int64_t index = 0;
    std::vector<std::string> cells;
    std::string label;

    std::string cell(std::int64_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < cells.size() ? cells[static_cast<std::size_t>(i)] : std::string{};
    }
    bool blank() const {
        for (std::size_t i = 1; i < cells.size(); ++i)
            if (!lower_trimmed(cells[i]).empty()) return false;
        return true;
    }
    bool placeholder(const std::string& new_row_label) const {
        const auto wanted = lower_trimmed(new_row_label);
        if (wanted.empty()) return false;
        if (lower_trimmed(label).find(wanted) != std::string::npos) return true;
        for (const auto& c : cells)
            if (lower_trimmed(c).find(wanted) != std::string::npos) return true;
        return false;
    }
};

std::vector<Row> read_rows(const json& request) {
    std::vector<Row> rows;
    const json grid_rows = request.value("gridRows", json::array());
    for (const auto& r : grid_rows) {
        Row row;
        row.index = r.value("rowIndex", std::int64_t{0});
        const json cells = r.value("cells", json::array());
        for (const auto& c : cells) row.cells.push_back(c.is_string() ? c.get<std::string>() : "");
        row.label = text_of(r, "rowLabel");
        rows.push_back(std::move(row));
    }
    return rows;
}

// A group's value agrees with a row's cell; an absent or empty side never agrees.
bool agrees(const std::string& cell, const std::string& value, const vm::Normalisation& normalize) {
    if (lower_trimmed(cell).empty() || lower_trimmed(value).empty()) return false;
    return vm::values_match(cell, value, normalize);
}

bool row_holds_group(const contracts::DesktopRecordListConfig& list, const json& group, const Row& row) {
    const auto match = text_of(group, "matchValue");
    const auto fallback = text_of(group, "fallbackMatchValue");
    bool found = agrees(row.cell(list.match_col_index), match, list.match_normalize);
    if (!found && list.match_fallback_col_index)
        found = agrees(row.cell(*list.match_fallback_col_index), fallback,
                       list.match_fallback_normalize ? list.match_fallback_normalize : vm::Normalisation(list.match_normalize));
    if (!found) return false;
    const auto verify = text_of(group, "verifyValue");
    if (list.verify_col_index && !lower_trimmed(verify).empty()) {
        const auto cell = row.cell(*list.verify_col_index);
        const auto normalize = list.verify_normalize ? list.verify_normalize : vm::Normalisation(list.match_normalize);
        if (!lower_trimmed(cell).empty() && !vm::values_match(cell, verify, normalize)) return false;
    }
    const auto extras = group.value("extraIdentityValues", json::object());
    for (const auto& column : list.extra_identity_columns) {
        const auto value = text_of(extras, column.field.c_str());
        if (lower_trimmed(value).empty()) continue;
        const auto cell = row.cell(column.col_index);
        if (lower_trimmed(cell).empty() && !column.blank_is_identity) continue;
        if (!vm::values_match(cell, value, column.normalize)) return false;
    }
    return true;
}

json plan(const std::optional<contracts::DesktopRecordListConfig>& list, const json& request) {
    const auto rows = read_rows(request);
    const bool grid = list && (list->mode == "grid_detail" || list->mode == "inline_grid");
    std::set<std::int64_t> taken;
    json assignments = json::array();
    const json groups = request.value("groups", json::array());
    for (const auto& group : groups) {
        json assignment = {{"dataId", text_of(group, "dataId")}, {"action", "create_new"}};
        const Row* chosen = nullptr;
        for (const auto& row : rows) {
            if (taken.count(row.index) || !list || row.placeholder(list->new_row_label) || row.blank()) continue;
            if (row_holds_group(*list, group, row)) {
                chosen = &row;
                break;
            }
        }
        if (chosen) {
            assignment["action"] = "open_existing";
            assignment["targetRowIndex"] = chosen->index;
            assignment["matchedValue"] = chosen->cell(list->match_col_index);
            taken.insert(chosen->index);
        } else if (grid) {
            for (const auto& row : rows) {
                if (taken.count(row.index) || !row.blank()) continue;
                assignment["targetRowIndex"] = row.index;
                taken.insert(row.index);
                break;
            }
        }
        assignments.push_back(std::move(assignment));
    }
    return {{"assignments", std::move(assignments)}};
}

json detail(const std::optional<contracts::DesktopRecordListConfig>& list, const json& request) {
    const auto& check = request.at("detailCheck");
    if (!list) return {{"assignments", json::array()}, {"detailDecision", {{"blank", true}, {"matches", json::array()}, {"differences", json::array()}}}};
    verdict::LiveValues live;
    const json live_values = check.value("liveValues", json::object());
    for (auto it = live_values.begin(); it != live_values.end(); ++it)
        if (it->is_string()) live[it.key()] = it->get<std::string>();
    std::vector<contracts::DesktopFieldGroup> groups;
    const json asked = request.value("groups", json::array());
    for (const auto& g : asked) {
        contracts::DesktopFieldGroup group;
        group.data_id = text_of(g, "dataId");
        const json identity = g.value("detailIdentityValues", json::object());
        for (auto it = identity.begin(); it != identity.end(); ++it)
            if (it->is_string()) group.fields.push_back({it.key(), it->get<std::string>(), false});
        groups.push_back(std::move(group));
    }
    const auto decision =
        verdict::judge_locally(live, *list, groups, text_of(check, "dataId"), check.value("identityOnly", false));
    json matches = json::array();
    for (const auto& m : decision.matches) {
        std::string tier = "name";
        for (const auto& g : groups) {
            if (g.data_id != m.data_id) continue;
            for (const auto& f : g.fields) {
                const auto seen = live.find(f.mapping_id);
                if (seen != live.end() && vm::normalize_strategy_for_field(f.mapping_id) == vm::NORMALIZE_EIN &&
                    vm::values_match(seen->second, f.value, std::string(vm::NORMALIZE_EIN)))
                    tier = "id";
            }
        }
        matches.push_back({{"dataId", m.data_id}, {"tier", tier}, {"rewriteFields", json::array()}});
    }
    json differences = json::array();
    for (const auto& d : decision.differences)
        differences.push_back({{"mappingId", d.mapping_id}, {"kind", d.kind}, {"ours", d.ours}, {"drake", d.drake}});
    return {{"assignments", json::array()},
            {"detailDecision", {{"blank", decision.blank}, {"matches", matches}, {"differences", differences}}}};
}

std::optional<contracts::DesktopScreen> read_screen(const json& screen) {
    const json wrapped = {{"platform", "drake_desktop"}, {"formCode", ""}, {"formLabel", ""}, {"screen", screen}};
    auto parsed = lumenook_desktop::server::contracts::parse<lumenook_desktop::server::contracts::DesktopScreenResponse>(wrapped);
    if (!parsed) return std::nullopt;
    return parsed->screen;
}

}  // namespace

json match_rows(const json& request, const std::optional<contracts::DesktopRecordListConfig>& list) {
    if (request.contains("detailCheck") && request.at("detailCheck").is_object()) return detail(list, request);
    return plan(list, request);
}

std::optional<contracts::DesktopRecordListConfig> record_list_for(const std::vector<json>& forms,
                                                                  const std::map<std::string, json>& screens,
                                                                  const std::string& form_code) {
    for (const auto& form : forms) {
        if (text_of(form, "formCode") != form_code || !form.contains("screen")) continue;
        if (auto screen = read_screen(form.at("screen"))) return contracts::effective_record_list(*screen);
    }
    if (const auto it = screens.find(form_code); it != screens.end() && it->second.contains("screen"))
        if (auto screen = read_screen(it->second.at("screen"))) return contracts::effective_record_list(*screen);
    for (const auto& form : forms) {
        if (!form.contains("screen")) continue;
        const auto screen = read_screen(form.at("screen"));
        if (!screen) continue;
        if (const auto* parent = screen->parent_screens.find(form_code)) return contracts::effective_record_list(*parent);
    }
    return std::nullopt;
}

}  // namespace lumenook::testing

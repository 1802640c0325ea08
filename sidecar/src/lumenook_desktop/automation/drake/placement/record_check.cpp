#include "lumenook_desktop/automation/drake/placement/record_check.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger record_check_log{"lumenook_desktop.automation.drake.placement.record_check"};

std::string matched_ids(const contracts::DesktopDetailDecision& decision) {
    std::string out;
    for (const auto& m : decision.matches) out += (out.empty() ? "" : ", ") + m.data_id;
    return out;
}

std::string match_pairs(const contracts::DesktopDetailDecision& decision) {
    std::string out;
    for (const auto& m : decision.matches) out += (out.empty() ? "(" : ", (") + m.data_id + ", " + m.tier + ")";
    return "[" + out + "]";
}

std::string refusal_reason(const contracts::DesktopDetailDecision& decision, bool expect_blank) {
    if (expect_blank) {
        if (!decision.matches.empty()) return "it already holds record " + matched_ids(decision);
        return "it already holds another record, where a blank one was expected";
    }
    if (decision.blank) return "it is blank, where an existing record was expected";
    if (!decision.differences.empty()) return detail_verdict::describe_differences(decision.differences);
    if (!decision.matches.empty()) return "it holds record " + matched_ids(decision);
    return "no identity field could be compared";
}

void rewrite(contracts::DesktopFieldGroup& group, const contracts::DesktopDetailMatch& match,
             const std::string& record_id) {
    if (match.rewrite_fields.empty()) return;
    auto sorted = match.rewrite_fields;
    std::sort(sorted.begin(), sorted.end());
    std::string ids;
    for (const auto& id : sorted) ids += (ids.empty() ? "" : ", ") + id;
    record_check_log.info("placement: data_id={} matched by name with a changed identifier \u2014 rewriting [{}]", record_id, ids);
    apply_rewrite_fields(group, match.rewrite_fields);
}

}  // namespace

std::string row_text(const std::optional<std::int64_t>& row) { return row ? std::to_string(*row) : "None"; }

void apply_rewrite_fields(contracts::DesktopFieldGroup& group, const std::vector<std::string>& mapping_ids) {
    std::vector<contracts::DesktopFieldValue> moved;
    for (const auto& id : mapping_ids) {
        for (auto it = group.fields.begin(); it != group.fields.end();) {
            if (it->mapping_id != id) {
                ++it;
                continue;
            }
            moved.push_back(*it);
            moved.back().override_if_filled = true;
            it = group.fields.erase(it);
        }
    }
    group.fields.insert(group.fields.end(), moved.begin(), moved.end());
}

bool detail_matches_assignment(const FormRunContext& context, const std::string& form_code,
                               const Element& detail_window, const contracts::DesktopScreen& screen,
                               const contracts::DesktopRecordListConfig& list, contracts::DesktopFieldGroup& group,
                               const contracts::DesktopRowAssignment& assignment, const std::string& record_id,
                               FormResult& result, const std::vector<contracts::DesktopFieldGroup>* peer_groups) {
    const std::vector<contracts::DesktopFieldGroup> alone{group};
    const auto& judged = peer_groups ? *peer_groups : alone;
    const auto callback = attached_resolve_rows(context);
    const auto decision =
        detail_verdict::judge_open_detail(callback, form_code, detail_window, screen, list, judged, record_id);
    const bool expect_blank = assignment.action == ACTION_CREATE_NEW;
    const auto mine = decision.match_for(record_id);

    if (expect_blank && decision.blank) return true;
    if (!expect_blank && mine) {
        rewrite(group, *mine, record_id);
        return true;
    }
    if (expect_blank && mine && peer_groups && decision.matches.size() == 1) {
        record_check_log.info("placement: adopting existing record data_id={} row={} \u2014 create_new opened a detail whose identity "
                              "matches this record alone; filling the gaps",
                              record_id, row_text(assignment.target_row_index));
        rewrite(group, *mine, record_id);
        return true;
    }
    const auto reason = refusal_reason(decision, expect_blank);
    // The preparer reads the two names side by side; the log gets their shapes.
    const bool differs = !expect_blank && !decision.blank && !decision.differences.empty();
    record_check_log.warning("placement: detail identity mismatch data_id={} action={} row={} expected={} matches={} reason={}",
                             record_id, assignment.action, row_text(assignment.target_row_index), expect_blank ? "blank" : record_id,
                             match_pairs(decision),
                             differs ? detail_verdict::describe_differences_for_log(decision.differences) : reason);
    result.add_error("Record " + record_id + ": row " + row_text(assignment.target_row_index) +
                         " holds a different record \u2014 " + reason,
                     /*is_retryable=*/false);
    return false;
}

}  // namespace lumenook_desktop::automation::drake::placement

#include "lumenook_desktop/automation/drake/detail_verdict.hpp"

#include <algorithm>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/value_match.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::detail_verdict {

namespace text = lumenook::common::text;
namespace vm = value_match;

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.detail_verdict"};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string collapse_white_space(std::string_view value) {
    std::string out;
    bool in_space = false;
    std::size_t pos = 0;
    const auto trimmed = text::trim_white_space(value);
    while (pos < trimmed.size()) {
        const char32_t c = text::next_code_point(trimmed, pos);
        if (text::is_white_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space) out += ' ';
        in_space = false;
        text::append_utf8(out, c);
    }
    return out;
}

std::string non_empty_value(const std::vector<contracts::DesktopFieldValue>& values, std::string_view id) {
    const auto value = contracts::extract_field_value(values, id);
    return text::trim_white_space(value).empty() ? std::string{} : value;
}

std::string live_value(const LiveValues& live, const std::string& id) {
    const auto it = live.find(id);
    return it == live.end() ? std::string{} : it->second;
}

// The identity values the back end compares for one group.
contracts::DesktopResolveGroup check_group(const contracts::DesktopFieldGroup& group, std::size_t position,
                                           const std::vector<std::string>& fields) {
    contracts::DesktopResolveGroup out;
    out.data_id = record_id(group, position);
    for (const auto& field : fields) {
        if (auto value = non_empty_value(group.fields, field); !value.empty())
            out.detail_identity_values.items.emplace_back(field, std::move(value));
        if (ends_with(field, "_name") || ends_with(field, ".name")) {
            const auto account_id = identity_match::account_number_id(field);
            if (out.detail_identity_values.find(account_id)) continue;
            if (auto account = non_empty_value(group.fields, account_id); !account.empty())
                out.detail_identity_values.items.emplace_back(account_id, std::move(account));
        }
    }
    return out;
}

}  // namespace

std::string record_id(const contracts::DesktopFieldGroup& group, std::size_t position) {
    return group.data_id ? *group.data_id : std::to_string(position);
}

std::vector<std::string> identity_fields(const contracts::DesktopRecordListConfig& list) {
    auto out = contracts::effective_detail_match_fields(list);
    for (const auto& field : contracts::effective_detail_verify_fields(list))
        if (std::find(out.begin(), out.end(), field) == out.end()) out.push_back(field);
    return out;
}

LiveValues read_live_identity(const MaybeElement& window, const contracts::DesktopScreen& screen,
                              const contracts::DesktopRecordListConfig& list) {
    return fields::reading::read_identity_field_values(window, screen, identity_fields(list));
}

std::string mask_identifier(std::string_view value) {
    std::string digits;
    for (const char c : value)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() < 4) return {};
    return "\u2026" + digits.substr(digits.size() - 4);
}

std::string difference_kind(const std::optional<std::string>& normalisation) {
    if (normalisation == vm::NORMALIZE_EIN) return "id";
    if (normalisation == vm::NORMALIZE_NAME) return "name";
    if (normalisation == vm::NORMALIZE_DATE) return "date";
    return "other";
}

std::string describe_differences(const std::vector<contracts::DesktopDetailDifference>& differences) {
    std::string out;
    for (const auto& d : differences) {
        const auto dot = d.mapping_id.rfind('.');
        const auto name = dot == std::string::npos ? d.mapping_id : d.mapping_id.substr(dot + 1);
        const auto shown = [&](const std::string& v) { return d.kind == "id" ? mask_identifier(v) : collapse_white_space(v); };
        if (!out.empty()) out += "; ";
        out += name + ": ours '" + shown(d.ours) + "' vs Drake '" + shown(d.drake) + "'";
    }
    return out;
}

std::string describe_differences_for_log(const std::vector<contracts::DesktopDetailDifference>& differences) {
    std::string out;
    for (const auto& d : differences) {
        const auto shape = identity_match::describe_identity_reads({"ours", "drake"}, {{"ours", d.ours}, {"drake", d.drake}});
        if (!out.empty()) out += "; ";
        out += d.mapping_id + ": ours " + shape.at("ours") + " vs Drake " + shape.at("drake");
    }
    return out;
}

contracts::DesktopDetailDecision judge_locally(const LiveValues& live, const contracts::DesktopRecordListConfig& list,
                                               const std::vector<contracts::DesktopFieldGroup>& groups,
                                               const std::string& judged_id, bool identity_only) {
    contracts::DesktopDetailDecision decision;
    const auto match_fields = contracts::effective_detail_match_fields(list);
    if (identity_match::detail_is_blank(match_fields, live)) {
        decision.blank = true;
        return decision;
    }
    const auto verify_fields =
        identity_only ? std::vector<std::string>{} : contracts::effective_detail_verify_fields(list);
    auto indices = identity_match::match_group_indices(list, groups, match_fields, verify_fields, live);
    if (indices.empty() && !verify_fields.empty() && list.verify_role == "tiebreak")
        indices = identity_match::match_group_indices(list, groups, match_fields, {}, live);
    for (const auto i : indices) decision.matches.push_back({record_id(groups[i], i), "local", {}});
    if (decision.match_for(judged_id)) return decision;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (record_id(groups[i], i) != judged_id) continue;
        for (const auto& field : match_fields) {
            const auto seen = live_value(live, field);
            const auto ours = non_empty_value(groups[i].fields, field);
            if (!fields::reading::field_has_meaningful_data(seen) || ours.empty()) continue;
            const auto normalize =
                vm::normalize_strategy_for_field(field, false, list.match_normalize, list.verify_normalize);
            if (!vm::values_match(seen, ours, normalize))
                decision.differences.push_back({field, difference_kind(normalize), ours, seen});
        }
        break;
    }
    return decision;
}

contracts::DesktopDetailDecision judge_detail(const std::optional<ResolveRowsCallback>& callback,
                                              const std::string& form_code, const LiveValues& live,
                                              const contracts::DesktopRecordListConfig& list,
                                              const std::vector<contracts::DesktopFieldGroup>& groups,
                                              const std::string& judged_id, bool identity_only) {
    if (callback && *callback) {
        const auto fields = identity_fields(list);
        contracts::DesktopDetailCheck check{.data_id = judged_id, .live_values = {}, .identity_only = identity_only};
        for (const auto& field : fields)
            if (const auto it = live.find(field); it != live.end()) check.live_values.items.emplace_back(field, it->second);
        std::vector<contracts::DesktopResolveGroup> asked;
        for (std::size_t i = 0; i < groups.size(); ++i) asked.push_back(check_group(groups[i], i, fields));
        const auto answer = (*callback)(form_code, asked, {}, &check);
        if (answer.detail_decision) return *answer.detail_decision;
        log.warning("detail_verdict: backend returned no detail decision form={} \u2014 it predates the detail check; "
                    "judging locally",
                    form_code);
    }
    return judge_locally(live, list, groups, judged_id, identity_only);
}

contracts::DesktopDetailDecision judge_open_detail(const std::optional<ResolveRowsCallback>& callback,
                                                   const std::string& form_code, const Element& window,
                                                   const contracts::DesktopScreen& screen,
                                                   const contracts::DesktopRecordListConfig& list,
                                                   const std::vector<contracts::DesktopFieldGroup>& groups,
                                                   const std::string& judged_id) {
    return judge_detail(callback, form_code, read_live_identity(window, screen, list), list, groups, judged_id);
}

}  // namespace lumenook_desktop::automation::drake::detail_verdict

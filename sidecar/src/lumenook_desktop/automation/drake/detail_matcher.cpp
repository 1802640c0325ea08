#include "lumenook_desktop/automation/drake/detail_matcher.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::detail_matcher {

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.detail_matcher"};

std::string shapes(const std::vector<std::string>& ids, const identity_match::LiveValues& live) {
    const auto described = identity_match::describe_identity_reads(ids, live);
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id + "=" + described.at(id);
    return "{" + out + "}";
}

std::string list_text(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return "[" + out + "]";
}

std::string indices_text(const std::vector<std::size_t>& indices) {
    std::vector<std::string> items;
    for (const auto i : indices) items.push_back(std::to_string(i));
    return list_text(items);
}

DirectDetailDecision from_indices(const std::vector<contracts::DesktopFieldGroup>& groups,
                                  const std::vector<std::size_t>& indices) {
    if (indices.size() == 1) return {DirectDetailOutcome::MATCHED, groups[indices[0]], indices[0]};
    return {indices.empty() ? DirectDetailOutcome::MISMATCH : DirectDetailOutcome::AMBIGUOUS, std::nullopt, std::nullopt};
}

DirectDetailDecision decide(const identity_match::LiveValues& live, const contracts::DesktopRecordListConfig& list,
                            const std::vector<contracts::DesktopFieldGroup>& groups, bool identity_only,
                            const std::optional<ResolveRowsCallback>& callback,
                            const std::optional<std::string>& form_code) {
    if (!(callback && *callback && form_code)) return decide_direct_detail_from_values(list, groups, live, identity_only);
    const auto judged = groups.empty() ? std::string{} : detail_verdict::record_id(groups[0], 0);
    const auto verdict = detail_verdict::judge_detail(callback, *form_code, live, list, groups, judged, identity_only);
    if (verdict.blank) return {DirectDetailOutcome::BLANK, std::nullopt, std::nullopt};
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (verdict.match_for(detail_verdict::record_id(groups[i], i))) indices.push_back(i);
    if (indices.empty()) {
        const auto described = detail_verdict::describe_differences(verdict.differences);
        log.warning("detail_matcher: direct detail populated but no payload group matched \u2014 {}",
                    described.empty() ? "no comparable field" : described);
    }
    return from_indices(groups, indices);
}

}  // namespace

const char* outcome_value(DirectDetailOutcome outcome) {
    switch (outcome) {
        case DirectDetailOutcome::BLANK: return "blank";
        case DirectDetailOutcome::MATCHED: return "matched";
        case DirectDetailOutcome::MISMATCH: return "mismatch";
        case DirectDetailOutcome::AMBIGUOUS: return "ambiguous";
    }
    return "mismatch";
}

DirectDetailDecision decide_direct_detail_from_values(const contracts::DesktopRecordListConfig& list,
                                                      const std::vector<contracts::DesktopFieldGroup>& groups,
                                                      const identity_match::LiveValues& live, bool identity_only) {
    const auto match_fields = contracts::effective_detail_match_fields(list);
    if (identity_match::detail_is_blank(match_fields, live)) {
        log.info("detail_matcher: direct detail is blank match_fields={} reads={}", list_text(match_fields),
                 shapes(match_fields, live));
        return {DirectDetailOutcome::BLANK, std::nullopt, std::nullopt};
    }
    const auto verify_fields =
        identity_only ? std::vector<std::string>{} : contracts::effective_detail_verify_fields(list);
    auto indices = identity_match::match_group_indices(list, groups, match_fields, verify_fields, live);
    if (indices.empty() && !verify_fields.empty() && list.verify_role == "tiebreak") {
        indices = identity_match::match_group_indices(list, groups, match_fields, {}, live);
        if (!indices.empty())
            log.info("detail_matcher: matched on identity alone (verify_role=tiebreak) match_fields={} ignored_verify={}",
                     list_text(match_fields), list_text(verify_fields));
    }
    if (indices.size() == 1) {
        log.info("detail_matcher: matched direct detail data_id={} index={}",
                 detail_verdict::record_id(groups[indices[0]], indices[0]), indices[0]);
    } else if (indices.size() > 1) {
        log.warning("detail_matcher: ambiguous direct detail matches indices={}", indices_text(indices));
    } else {
        log.warning("detail_matcher: direct detail populated but no payload group matched reads={}",
                    shapes(detail_verdict::identity_fields(list), live));
    }
    return from_indices(groups, indices);
}

DirectDetailDecision decide_direct_detail(const Element& window, const contracts::DesktopScreen& screen,
                                          const contracts::DesktopRecordListConfig& list,
                                          const std::vector<contracts::DesktopFieldGroup>& groups, bool identity_only,
                                          const std::optional<ResolveRowsCallback>& callback,
                                          const std::optional<std::string>& form_code) {
    const auto live = detail_verdict::read_live_identity(window, screen, list);
    auto decision = decide(live, list, groups, identity_only, callback, form_code);
    if (decision.outcome != DirectDetailOutcome::BLANK) return decision;
    const auto match_fields = contracts::effective_detail_match_fields(list);
    bool absent = false;
    for (const auto& field : match_fields) absent = absent || !live.count(field);
    if (!absent) return decision;

    // A control missing from the read may be a page Drake has not finished building.
    if (window.client && window.client->clock)
        window.client->clock->sleep_for(timed_call::seconds(BLANK_REREAD_SETTLE_SECONDS));
    identity_match::LiveValues second;
    try {
        second = detail_verdict::read_live_identity(window, screen, list);
    } catch (const std::exception& e) {
        log.info("detail_matcher: blank re-read failed \u2014 {}", e.what());
        return decision;
    }
    const bool still_blank = identity_match::detail_is_blank(match_fields, second);
    if (still_blank) {
        log.info("detail_matcher: blank re-read after {:.1f}s still_blank=True first={} second={}",
                 BLANK_REREAD_SETTLE_SECONDS, shapes(match_fields, live), shapes(match_fields, second));
        return decision;
    }
    log.warning("detail_matcher: blank re-read after {:.1f}s still_blank=False first={} second={} \u2014 RACE: the "
                "detail was populated, the blank verdict was wrong",
                BLANK_REREAD_SETTLE_SECONDS, shapes(match_fields, live), shapes(match_fields, second));
    // Filling a populated record as blank would write the group into someone else's gaps.
    return decide(second, list, groups, identity_only, callback, form_code);
}

std::vector<std::string> read_direct_detail_signature(const MaybeElement& window, const contracts::DesktopScreen& screen,
                                                      const contracts::DesktopRecordListConfig& list) {
    const auto fields = contracts::effective_detail_match_fields(list);
    const auto read = fields::reading::read_identity_field_values(window, screen, fields);
    std::vector<std::string> out;
    for (const auto& field : fields) {
        const auto it = read.find(field);
        out.push_back(it == read.end() ? std::string{} : it->second);
    }
    return out;
}

std::string describe_signature(const std::vector<std::string>& signature) {
    std::vector<std::string> shapes_seen;
    for (const auto& v : signature) {
        const auto d = identity_match::describe_identity_reads({"v"}, {{"v", v}});
        shapes_seen.push_back(d.at("v"));
    }
    std::string out;
    for (const auto& s : shapes_seen) out += (out.empty() ? "" : ", ") + s;
    return "(" + out + ")";
}

}  // namespace lumenook_desktop::automation::drake::detail_matcher

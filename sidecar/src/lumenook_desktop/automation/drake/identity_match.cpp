#include "lumenook_desktop/automation/drake/identity_match.hpp"

#include <optional>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/entity_name_normaliser.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/value_match.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::identity_match {

namespace text = lumenook::common::text;
namespace vm = value_match;

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.identity_match"};

std::string live_value(const LiveValues& live, const std::string& id) {
    const auto it = live.find(id);
    return it == live.end() ? std::string{} : it->second;
}

// The value of the first field value with that mapping id, nothing when there is none.
std::optional<std::string> payload_value(const contracts::DesktopFieldGroup& group, std::string_view id) {
    for (const auto& field : group.fields)
        if (field.mapping_id == id) return field.value;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return "[" + out + "]";
}

bool group_matches(const contracts::DesktopRecordListConfig& list, const contracts::DesktopFieldGroup& group,
                   const std::vector<std::string>& match_fields, const std::vector<std::string>& verify_fields,
                   const LiveValues& live) {
    const vm::Normalisation match_normalize = list.match_normalize;
    int agreeing = 0;
    bool stable_key = false;
    std::vector<std::string> disagreeing;
    for (const auto& field : match_fields) {
        const auto seen = live_value(live, field);
        if (!fields::reading::field_has_meaningful_data(seen)) continue;
        const auto expected = payload_value(group, field);
        const auto normalize = vm::normalize_strategy_for_field(field, false, match_normalize, list.verify_normalize);
        const bool is_ein = normalize == vm::NORMALIZE_EIN;
        if (is_ein && (!expected || expected->empty() || vm::is_placeholder_identifier(seen) ||
                       vm::is_placeholder_identifier(expected)))
            continue;
        if (!expected) return false;
        if (vm::values_match(seen, expected, normalize)) {
            ++agreeing;
            stable_key = stable_key || is_ein;
            continue;
        }
        if (normalize == vm::NORMALIZE_NAME &&
            vm::drake_account_suffix_matches(seen, payload_value(group, account_number_id(field)))) {
            // Kept for parity with the back end: the label (often a clearing firm) is not compared,
            // so two payers whose accounts end alike look like one record. Say so when they differ.
            const auto star = seen.rfind('*');
            if (!entity_name_normaliser::entity_name_agreement(seen.substr(0, star), expected))
                log.warning("detail_matcher: identity accepted on the account suffix; the labels differ mapping_id={}",
                            field);
            ++agreeing;
            continue;
        }
        if (is_ein) return false;
        disagreeing.push_back(field);
    }
    if (agreeing == 0) return false;
    if (!disagreeing.empty()) {
        if (!stable_key) return false;
        log.info("detail_matcher: identity accepted on the stable key alone; name field(s) disagree={}", joined(disagreeing));
    }
    for (const auto& field : verify_fields) {
        const auto seen = live_value(live, field);
        if (!fields::reading::field_has_meaningful_data(seen)) continue;
        const auto expected = payload_value(group, field);
        if (!expected || text::trim_white_space(*expected).empty()) continue;
        const auto normalize = vm::normalize_strategy_for_field(field, true, match_normalize, list.verify_normalize);
        if (normalize == vm::NORMALIZE_EIN && (vm::is_placeholder_identifier(seen) || vm::is_placeholder_identifier(expected)))
            continue;
        if (!vm::values_match(seen, expected, normalize)) return false;
    }
    return true;
}

}  // namespace

std::string account_number_id(const std::string& mapping_id) {
    const auto dot = mapping_id.rfind('.');
    return dot == std::string::npos ? std::string("account_number") : mapping_id.substr(0, dot + 1) + "account_number";
}

std::map<std::string, std::string> describe_identity_reads(const std::vector<std::string>& mapping_ids,
                                                           const LiveValues& live) {
    std::map<std::string, std::string> out;
    for (const auto& id : mapping_ids) {
        const auto it = live.find(id);
        if (it == live.end()) {
            out[id] = "ABSENT";
        } else if (text::trim_white_space(it->second).empty()) {
            out[id] = "EMPTY";
        } else {
            out[id] = "len=" + std::to_string(text::decode_utf8(it->second).size());
        }
    }
    return out;
}

bool detail_is_blank(const std::vector<std::string>& match_fields, const LiveValues& live) {
    for (const auto& field : match_fields)
        if (fields::reading::field_has_meaningful_data(live_value(live, field))) return false;
    return true;
}

std::vector<std::size_t> match_group_indices(const contracts::DesktopRecordListConfig& record_list,
                                             const std::vector<contracts::DesktopFieldGroup>& groups,
                                             const std::vector<std::string>& match_fields,
                                             const std::vector<std::string>& verify_fields, const LiveValues& live) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (group_matches(record_list, groups[i], match_fields, verify_fields, live)) out.push_back(i);
    return out;
}

}  // namespace lumenook_desktop::automation::drake::identity_match

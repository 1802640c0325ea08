#pragma once
// Row matching through the back end: what the Drake layer reads off a record grid (the payload's groups
// with their identity values, the grid's rows, a detail form's live values) and the back end's plan or
// verdict for them. Plain records, shared by the server (which carries them to and from the back end)
// and the Drake layer (which asks and follows the answer).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenook_desktop/contracts/keyed_list.hpp"

namespace lumenook_desktop::contracts {

// Vocabularies.
const std::vector<std::string>& row_actions();         // "open_existing", "create_new"
const std::vector<std::string>& detail_field_kinds();  // "id", "name", "date", "other"
const std::vector<std::string>& detail_match_tiers();  // "id", "name", "account", "id_changed", "local"

struct DesktopResolveGroup {
    std::string data_id;
    std::optional<std::string> match_value;
    std::optional<std::string> fallback_match_value;
    std::optional<std::string> verify_value;
    KeyedList<std::string> extra_identity_values;
    KeyedList<std::string> detail_identity_values;
};

struct DesktopGridRow {
    std::int64_t row_index = 0;
    std::vector<std::string> cells;
    std::optional<std::string> row_label;
};

struct DesktopDetailCheck {
    std::string data_id;
    KeyedList<std::string> live_values;  // mapping id -> text read from Drake
    bool identity_only = false;
};

struct DesktopRowAssignment {
    std::string data_id;
    std::string action;  // "open_existing" or "create_new"
    std::optional<std::int64_t> target_row_index;
    std::optional<std::string> matched_value;
};

struct DesktopDetailMatch {
    std::string data_id;
    std::string tier;
    std::vector<std::string> rewrite_fields;
};

struct DesktopDetailDifference {
    std::string mapping_id;
    std::string kind;
    std::string ours;
    std::string drake;
};

struct DesktopDetailDecision {
    bool blank = false;
    std::vector<DesktopDetailMatch> matches;
    std::vector<DesktopDetailDifference> differences;

    // The first match for that data id.
    std::optional<DesktopDetailMatch> match_for(std::string_view data_id) const;
};

struct DesktopResolveRowsResponse {
    std::vector<DesktopRowAssignment> assignments;
    std::optional<DesktopDetailDecision> detail_decision;
};

}  // namespace lumenook_desktop::contracts

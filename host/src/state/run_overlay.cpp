#include "state/run_overlay.hpp"

#include <array>

#include <common/json.hpp>
#include <common/json_record.hpp>

namespace lumenook_desktop_lib::state {
namespace {

namespace common = lumenook::common;

constexpr std::array<common::RecordField, 3> kTargetFields{{{"clientId"}, {"taxYear"}, {"clientName"}}};

}  // namespace

tl::expected<OverlayReviewTarget, std::string> read_overlay_review_target(const nlohmann::ordered_json& value) {
    auto at = common::locate_record_fields(value, "struct OverlayReviewTarget", kTargetFields,
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    const auto* id = (*at)[0];
    const auto* year = (*at)[1];
    const auto* name = (*at)[2];
    if (!id) return tl::unexpected(common::missing_field("clientId"));
    if (!year) return tl::unexpected(common::missing_field("taxYear"));
    OverlayReviewTarget target;
    auto client_id = common::read_json_text(*id);
    if (!client_id) return tl::unexpected(common::invalid_field("clientId", client_id.error()));
    auto tax_year = common::read_json_integer<std::int32_t>(*year);
    if (!tax_year) return tl::unexpected(common::invalid_field("taxYear", tax_year.error()));
    target.client_id = std::move(*client_id);
    target.tax_year = *tax_year;
    if (name && !name->is_null()) {
        auto client_name = common::read_json_text(*name);
        if (!client_name) return tl::unexpected(common::invalid_field("clientName", client_name.error()));
        target.client_name = std::move(*client_name);
    }
    return target;
}

tl::expected<OverlayReviewTarget, std::string> OverlayReviewTarget::decode_arg(const nlohmann::ordered_json& value) {
    return read_overlay_review_target(value);
}

tl::expected<OverlayReviewTarget, std::string> parse_overlay_review_target(std::string_view text) {
    auto parsed = common::parse_ordered_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return read_overlay_review_target(*parsed);
}

nlohmann::ordered_json overlay_review_target_json(const OverlayReviewTarget& target) {
    nlohmann::ordered_json out = {{"clientId", target.client_id}, {"taxYear", target.tax_year}};
    if (target.client_name) out["clientName"] = *target.client_name;
    return out;
}

}  // namespace lumenook_desktop_lib::state

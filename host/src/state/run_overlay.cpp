#include "state/run_overlay.hpp"

#include <limits>

#include <common/json.hpp>

#include "document_drop/json_record.hpp"

namespace lumenook_desktop_lib::state {
namespace {

using document_drop::RecordReader;

constexpr std::string_view kRecord = "struct OverlayReviewTarget";

}  // namespace

tl::expected<OverlayReviewTarget, std::string> read_overlay_review_target(const nlohmann::json& value) {
    auto reader = RecordReader::open(value, kRecord, {"clientId", "taxYear", "clientName"});
    if (!reader) return tl::unexpected(reader.error());
    OverlayReviewTarget target;
    const auto* id = reader->find("clientId");
    if (!id) return tl::unexpected(reader->missing("clientId"));
    if (auto read = document_drop::read_json_string(*id, "clientId", target.client_id); !read)
        return tl::unexpected(read.error());
    const auto* year = reader->find("taxYear");
    if (!year) return tl::unexpected(reader->missing("taxYear"));
    std::int64_t tax_year = 0;
    if (auto read = document_drop::read_json_signed(*year, "taxYear", std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max(), tax_year);
        !read)
        return tl::unexpected(read.error());
    target.tax_year = static_cast<std::int32_t>(tax_year);
    if (const auto* name = reader->find("clientName"); name && !name->is_null()) {
        std::string text;
        if (auto read = document_drop::read_json_string(*name, "clientName", text); !read)
            return tl::unexpected(read.error());
        target.client_name = std::move(text);
    }
    return target;
}

tl::expected<OverlayReviewTarget, std::string> OverlayReviewTarget::decode_arg(const nlohmann::ordered_json& value) {
    return read_overlay_review_target(nlohmann::json(value));
}

tl::expected<OverlayReviewTarget, std::string> read_overlay_review_target_text(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return read_overlay_review_target(*parsed);
}

nlohmann::ordered_json overlay_review_target_json(const OverlayReviewTarget& target) {
    nlohmann::ordered_json out = {{"clientId", target.client_id}, {"taxYear", target.tax_year}};
    if (target.client_name) out["clientName"] = *target.client_name;
    return out;
}

}  // namespace lumenook_desktop_lib::state

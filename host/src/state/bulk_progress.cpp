#include "state/bulk_progress.hpp"

#include <array>

#include <common/json.hpp>
#include <common/json_record.hpp>

namespace lumenook_desktop_lib::state {
namespace {

namespace common = lumenook::common;
using Json = nlohmann::ordered_json;

constexpr std::array<common::RecordField, 5> kItemFields{
    {{"clientId"}, {"clientName"}, {"taxYear"}, {"status"}, {"detail"}}};
constexpr std::array<common::RecordField, 8> kPayloadFields{{{"items"},
                                                             {"currentClientName"},
                                                             {"nextClientName"},
                                                             {"completedCount"},
                                                             {"failedCount"},
                                                             {"skippedCount"},
                                                             {"totalCount"},
                                                             {"isComplete"}}};

// Reads the located field `at` of `fields` into `out` with `read`; a missing field is refused.
template <class T, std::size_t N, class Read>
tl::expected<void, std::string> required(const std::vector<const Json*>& at, const std::array<common::RecordField, N>& fields,
                                         std::size_t i, T& out, Read read) {
    if (!at[i]) return tl::unexpected(common::missing_field(fields[i].name));
    auto value = read(*at[i]);
    if (!value) return tl::unexpected(common::invalid_field(fields[i].name, value.error()));
    out = std::move(*value);
    return {};
}

// Absent and null are both none.
template <std::size_t N>
tl::expected<void, std::string> optional_text(const std::vector<const Json*>& at,
                                              const std::array<common::RecordField, N>& fields, std::size_t i,
                                              std::optional<std::string>& out) {
    if (!at[i] || at[i]->is_null()) return {};
    auto value = common::read_json_text(*at[i]);
    if (!value) return tl::unexpected(common::invalid_field(fields[i].name, value.error()));
    out = std::move(*value);
    return {};
}

tl::expected<BulkRunProgressItem, std::string> read_item(const Json& value) {
    auto at = common::locate_record_fields(value, "struct BulkRunProgressItem", kItemFields,
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    BulkRunProgressItem item;
    auto read = required(*at, kItemFields, 0, item.client_id, common::read_json_text<Json>);
    if (read) read = required(*at, kItemFields, 1, item.client_name, common::read_json_text<Json>);
    if (read) read = required(*at, kItemFields, 2, item.tax_year, common::read_json_integer<std::uint16_t, Json>);
    if (read) read = required(*at, kItemFields, 3, item.status, common::read_json_text<Json>);
    if (read) read = optional_text(*at, kItemFields, 4, item.detail);
    if (!read) return tl::unexpected(read.error());
    return item;
}

tl::expected<std::vector<BulkRunProgressItem>, std::string> read_items(const Json& value) {
    if (!value.is_array()) return tl::unexpected(common::json_invalid_type(value, "a sequence"));
    std::vector<BulkRunProgressItem> items;
    items.reserve(value.size());
    for (const auto& entry : value) {
        auto item = read_item(entry);
        if (!item) return tl::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

tl::expected<BulkRunProgressPayload, std::string> read_bulk_run_progress(const Json& value) {
    auto at = common::locate_record_fields(value, "struct BulkRunProgressPayload", kPayloadFields,
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    BulkRunProgressPayload payload;
    constexpr auto count = common::read_json_integer<std::uint32_t, Json>;
    auto read = required(*at, kPayloadFields, 0, payload.items, read_items);
    if (read) read = optional_text(*at, kPayloadFields, 1, payload.current_client_name);
    if (read) read = optional_text(*at, kPayloadFields, 2, payload.next_client_name);
    if (read) read = required(*at, kPayloadFields, 3, payload.completed_count, count);
    if (read) read = required(*at, kPayloadFields, 4, payload.failed_count, count);
    if (read) read = required(*at, kPayloadFields, 5, payload.skipped_count, count);
    if (read) read = required(*at, kPayloadFields, 6, payload.total_count, count);
    if (read) read = required(*at, kPayloadFields, 7, payload.is_complete, common::read_json_flag<Json>);
    if (!read) return tl::unexpected(read.error());
    return payload;
}

tl::expected<BulkRunProgressPayload, std::string> BulkRunProgressPayload::decode_arg(const Json& value) {
    return read_bulk_run_progress(value);
}

tl::expected<BulkRunProgressPayload, std::string> parse_bulk_run_progress(std::string_view text) {
    auto parsed = common::parse_ordered_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return read_bulk_run_progress(*parsed);
}

Json bulk_run_progress_json(const BulkRunProgressPayload& payload) {
    auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    auto items = Json::array();
    for (const auto& item : payload.items) {
        Json entry = {{"clientId", item.client_id},
                      {"clientName", item.client_name},
                      {"taxYear", item.tax_year},
                      {"status", item.status}};
        if (item.detail) entry["detail"] = *item.detail;
        items.push_back(std::move(entry));
    }
    return Json{{"items", std::move(items)},
                {"currentClientName", optional_text(payload.current_client_name)},
                {"nextClientName", optional_text(payload.next_client_name)},
                {"completedCount", payload.completed_count},
                {"failedCount", payload.failed_count},
                {"skippedCount", payload.skipped_count},
                {"totalCount", payload.total_count},
                {"isComplete", payload.is_complete}};
}

Json bulk_run_progress_json(const std::optional<BulkRunProgressPayload>& slot) {
    return slot ? bulk_run_progress_json(*slot) : Json(nullptr);
}

}  // namespace lumenook_desktop_lib::state

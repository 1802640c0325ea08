#include "state/bulk_progress.hpp"

#include <limits>

#include <common/json.hpp>

#include "document_drop/json_record.hpp"

namespace lumenook_desktop_lib::state {
namespace {

using document_drop::ReadResult;
using document_drop::RecordReader;

ReadResult read_text(const RecordReader& reader, std::string_view member, std::string& out) {
    const auto* value = reader.find(member);
    if (!value) return tl::unexpected(reader.missing(member));
    return document_drop::read_json_string(*value, member, out);
}

// Absent and null are both none.
ReadResult read_optional_text(const RecordReader& reader, std::string_view member, std::optional<std::string>& out) {
    const auto* value = reader.find(member);
    if (!value || value->is_null()) return {};
    std::string text;
    if (auto read = document_drop::read_json_string(*value, member, text); !read) return read;
    out = std::move(text);
    return {};
}

template <class U>
ReadResult read_count(const RecordReader& reader, std::string_view member, U& out) {
    const auto* value = reader.find(member);
    if (!value) return tl::unexpected(reader.missing(member));
    std::uint64_t number = 0;
    if (auto read = document_drop::read_json_unsigned(*value, member, std::numeric_limits<U>::max(), number); !read)
        return read;
    out = static_cast<U>(number);
    return {};
}

tl::expected<BulkRunProgressItem, std::string> read_item(const nlohmann::json& value) {
    auto reader = RecordReader::open(value, "struct BulkRunProgressItem",
                                     {"clientId", "clientName", "taxYear", "status", "detail"});
    if (!reader) return tl::unexpected(reader.error());
    BulkRunProgressItem item;
    ReadResult read = read_text(*reader, "clientId", item.client_id);
    if (read) read = read_text(*reader, "clientName", item.client_name);
    if (read) read = read_count(*reader, "taxYear", item.tax_year);
    if (read) read = read_text(*reader, "status", item.status);
    if (read) read = read_optional_text(*reader, "detail", item.detail);
    if (!read) return tl::unexpected(read.error());
    return item;
}

}  // namespace

tl::expected<BulkRunProgressPayload, std::string> read_bulk_run_progress(const nlohmann::json& value) {
    auto reader = RecordReader::open(value, "struct BulkRunProgressPayload",
                                     {"items", "currentClientName", "nextClientName", "completedCount", "failedCount",
                                      "skippedCount", "totalCount", "isComplete"});
    if (!reader) return tl::unexpected(reader.error());
    BulkRunProgressPayload payload;
    const auto* items = reader->find("items");
    if (!items) return tl::unexpected(reader->missing("items"));
    if (!items->is_array())
        return tl::unexpected("invalid type: " + std::string(lumenook::common::json_type_name(*items)) +
                              " for `items`, expected a sequence");
    payload.items.reserve(items->size());
    for (const auto& entry : *items) {
        auto item = read_item(entry);
        if (!item) return tl::unexpected(item.error());
        payload.items.push_back(std::move(*item));
    }
    ReadResult read = read_optional_text(*reader, "currentClientName", payload.current_client_name);
    if (read) read = read_optional_text(*reader, "nextClientName", payload.next_client_name);
    if (read) read = read_count(*reader, "completedCount", payload.completed_count);
    if (read) read = read_count(*reader, "failedCount", payload.failed_count);
    if (read) read = read_count(*reader, "skippedCount", payload.skipped_count);
    if (read) read = read_count(*reader, "totalCount", payload.total_count);
    if (read) {
        const auto* complete = reader->find("isComplete");
        if (!complete) return tl::unexpected(reader->missing("isComplete"));
        read = document_drop::read_json_bool(*complete, "isComplete", payload.is_complete);
    }
    if (!read) return tl::unexpected(read.error());
    return payload;
}

tl::expected<BulkRunProgressPayload, std::string> read_bulk_run_progress_text(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return read_bulk_run_progress(*parsed);
}

nlohmann::ordered_json bulk_run_progress_json(const BulkRunProgressPayload& payload) {
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    auto items = nlohmann::ordered_json::array();
    for (const auto& item : payload.items) {
        nlohmann::ordered_json entry = {{"clientId", item.client_id},
                                        {"clientName", item.client_name},
                                        {"taxYear", item.tax_year},
                                        {"status", item.status}};
        if (item.detail) entry["detail"] = *item.detail;
        items.push_back(std::move(entry));
    }
    return nlohmann::ordered_json{{"items", std::move(items)},
                                  {"currentClientName", optional_text(payload.current_client_name)},
                                  {"nextClientName", optional_text(payload.next_client_name)},
                                  {"completedCount", payload.completed_count},
                                  {"failedCount", payload.failed_count},
                                  {"skippedCount", payload.skipped_count},
                                  {"totalCount", payload.total_count},
                                  {"isComplete", payload.is_complete}};
}

nlohmann::ordered_json bulk_run_progress_json(const std::optional<BulkRunProgressPayload>& slot) {
    return slot ? bulk_run_progress_json(*slot) : nlohmann::ordered_json(nullptr);
}

}  // namespace lumenook_desktop_lib::state

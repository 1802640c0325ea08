#pragma once
// The bulk run's progress as the main window sends it and the run overlay shows it. The host keeps the
// last payload and forwards it; it never computes or checks the contents.
//
// Written form: keys in field order; `currentClientName` and `nextClientName` always present (null when
// none); an item's `detail` left out when it has none; keys the record does not know are not kept.
// Read form: an object (keys exact, unknown keys skipped) or an array with one value per field in order
// (8 for the payload, 5 for an item, `detail` then present, possibly null); counts are JSON whole
// numbers 0..4294967295 and `taxYear` 0..65535 (3.0 is not a whole number); the text form also
// refuses a key given twice in one object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::state {

struct BulkRunProgressItem {
    std::string client_id;
    std::string client_name;
    std::uint16_t tax_year = 0;
    std::string status;  // any text; the front end's words are "pending" ... "halted"
    std::optional<std::string> detail;

    friend bool operator==(const BulkRunProgressItem&, const BulkRunProgressItem&) = default;
};

struct BulkRunProgressPayload {
    std::vector<BulkRunProgressItem> items;
    std::optional<std::string> current_client_name;
    std::optional<std::string> next_client_name;
    std::uint32_t completed_count = 0;
    std::uint32_t failed_count = 0;
    std::uint32_t skipped_count = 0;
    std::uint32_t total_count = 0;
    bool is_complete = false;

    // Command-argument decoding (commands/command_table.hpp) goes through the strict reader.
    static tl::expected<BulkRunProgressPayload, std::string> decode_arg(const nlohmann::ordered_json& value);
    friend bool operator==(const BulkRunProgressPayload&, const BulkRunProgressPayload&) = default;
};

tl::expected<BulkRunProgressPayload, std::string> read_bulk_run_progress(const nlohmann::ordered_json& value);
// From JSON text; a key named twice in any object is refused as well.
tl::expected<BulkRunProgressPayload, std::string> parse_bulk_run_progress(std::string_view text);
nlohmann::ordered_json bulk_run_progress_json(const BulkRunProgressPayload& payload);
// The slot's written form: the payload, or null when empty.
nlohmann::ordered_json bulk_run_progress_json(const std::optional<BulkRunProgressPayload>& slot);

}  // namespace lumenook_desktop_lib::state

#pragma once
// Reading the `request` argument of the Document Drop batch and file commands: an object with camelCase
// keys (or an array with one value per field in field order), unknown keys ignored, ids as UUID texts,
// revisions as unsigned 64-bit integers. A refusal is the reader's text, which the command table puts
// after "invalid args `request` for command `<name>`: ".
//
//     static constexpr std::array<RecordField, 2> kFields{{{"localBatchId"}, {"expectedRevision"}}};
//     auto at = request_fields(value, "struct ContinueBatchRequest", kFields);
//     auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
//
// Threading: pure functions.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <common/json_record.hpp>
#include <tl/expected.hpp>

#include "commands/command_table.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

using lumenook::common::read_optional_field;
using lumenook::common::read_required_field;
using lumenook::common::RecordField;

template <std::size_t N>
tl::expected<std::vector<const Json*>, std::string> request_fields(const Json& value, std::string_view name,
                                                                   const std::array<RecordField, N>& fields) {
    return lumenook::common::locate_record_fields(value, name, std::span(fields),
                                                  lumenook::common::RecordForms::ObjectOrArray);
}

tl::expected<Uuid, std::string> read_uuid(const Json& value);
tl::expected<std::vector<Uuid>, std::string> read_uuid_list(const Json& value);
tl::expected<std::uint64_t, std::string> read_revision(const Json& value);
tl::expected<std::string, std::string> read_text(const Json& value);
tl::expected<bool, std::string> read_flag(const Json& value);

// The request of the commands that name one batch and the revision the page last saw.
struct BatchRevisionRequest {
    Uuid local_batch_id;
    std::uint64_t expected_revision = 0;
};
tl::expected<BatchRevisionRequest, std::string> read_batch_revision_request(const Json& value,
                                                                            std::string_view type_name);
// A command's own request type of those two fields, named in reading errors by `*Name`:
//     inline constexpr std::string_view kContinueBatchRequest = "struct ContinueBatchRequest";
//     using ContinueBatchRequest = NamedBatchRevisionRequest<&kContinueBatchRequest>;
template <const std::string_view* Name>
struct NamedBatchRevisionRequest : BatchRevisionRequest {
    static tl::expected<NamedBatchRevisionRequest, std::string> decode_arg(const Json& value) {
        auto read = read_batch_revision_request(value, *Name);
        if (!read) return tl::unexpected(read.error());
        return NamedBatchRevisionRequest{*read};
    }
};

}  // namespace lumenook_desktop_lib::commands::document_drop

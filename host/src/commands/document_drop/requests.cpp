#include "commands/document_drop/requests.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

namespace common = lumenook::common;

tl::expected<Uuid, std::string> read_uuid(const Json& value) { return Uuid::decode_arg(value); }

tl::expected<std::vector<Uuid>, std::string> read_uuid_list(const Json& value) {
    return ArgDecoder<std::vector<Uuid>>::decode(value);
}

tl::expected<std::uint64_t, std::string> read_revision(const Json& value) {
    return common::read_json_integer<std::uint64_t>(value);
}

tl::expected<std::string, std::string> read_text(const Json& value) { return common::read_json_text(value); }

tl::expected<bool, std::string> read_flag(const Json& value) { return common::read_json_flag(value); }

tl::expected<BatchRevisionRequest, std::string> read_batch_revision_request(const Json& value,
                                                                            std::string_view type_name) {
    static constexpr std::array<RecordField, 2> kFields{{{"localBatchId"}, {"expectedRevision"}}};
    auto at = request_fields(value, type_name, kFields);
    if (!at) return tl::unexpected(at.error());
    auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
    if (!id) return tl::unexpected(id.error());
    auto revision = read_required_field((*at)[1], "expectedRevision", read_revision);
    if (!revision) return tl::unexpected(revision.error());
    return BatchRevisionRequest{*id, *revision};
}

}  // namespace lumenook_desktop_lib::commands::document_drop

#include "uuid.hpp"

#include <algorithm>

#include <common/digest.hpp>
#include <common/json_record.hpp>
#include <common/random.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (!lumenook::common::is_uuid(text)) return std::nullopt;
    Uuid out;
    std::size_t b = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[++i]);
        out.bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

tl::expected<Uuid, std::string> Uuid::name_based(const Uuid& namespace_id, std::string_view name) {
    std::string input(namespace_id.bytes.begin(), namespace_id.bytes.end());
    input.append(name);
    const auto digest = lumenook::common::digest_of(lumenook::common::DigestAlgorithm::Sha1, input);
    if (!digest) return tl::unexpected(digest.error());
    Uuid out;
    std::copy_n(digest->begin(), out.bytes.size(), out.bytes.begin());
    out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x50);  // version 5
    out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return out;
}

tl::expected<Uuid, std::string> Uuid::decode_arg(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return tl::unexpected(lumenook::common::json_invalid_type(value, "a UUID string"));
    auto id = parse(value.get_ref<const std::string&>());
    if (!id) {
        return tl::unexpected(fmt::format("invalid value: {}, expected a UUID string",
                                          lumenook::common::describe_json_value(value)));
    }
    return *id;
}

std::array<char, 36> Uuid::text() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<char, 36> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
        out[at++] = kHex[bytes[i] >> 4];
        out[at++] = kHex[bytes[i] & 0x0F];
    }
    return out;
}

std::string Uuid::to_string() const {
    const auto chars = text();
    return std::string(chars.data(), chars.size());
}

}  // namespace lumenook_desktop_lib

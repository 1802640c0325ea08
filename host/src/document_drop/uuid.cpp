#include "document_drop/uuid.hpp"

#include <cctype>

#include <fmt/format.h>

#include <common/random.hpp>

namespace lumenook_desktop_lib::document_drop {

Uuid Uuid::random() { return Uuid{lumenook::common::uuid_v4()}; }

Uuid Uuid::nil() { return Uuid{"00000000-0000-0000-0000-000000000000"}; }

tl::expected<Uuid, std::string> Uuid::parse(std::string_view input) {
    std::string_view text = input;
    if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    std::string hex;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen_place) {
                if (text[i] != '-')
                    return tl::unexpected(fmt::format("invalid group separator at {} in UUID {:?}", i, input));
                continue;
            }
            hex.push_back(text[i]);
        }
    } else if (text.size() == 32) {
        hex = std::string(text);
    } else {
        return tl::unexpected(fmt::format("invalid length {} for UUID {:?}", input.size(), input));
    }
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])))
            return tl::unexpected(fmt::format("invalid character in UUID {:?}", input));
        hex[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
    }
    return Uuid{fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                            hex.substr(16, 4), hex.substr(20, 12))};
}

}  // namespace lumenook_desktop_lib::document_drop

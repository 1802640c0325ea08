#pragma once
// Document Drop ids are the host's UUIDs, stored as their 36-character lower-case text.
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <common/random.hpp>

#include "uuid.hpp"

namespace lumenook_desktop_lib::document_drop {

using lumenook_desktop_lib::Uuid;

inline Uuid random_uuid() { return *Uuid::parse(lumenook::common::uuid_v4()); }

// The id, or a message naming the text that is not one.
inline tl::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    if (auto id = Uuid::parse(text)) return *id;
    return tl::unexpected(fmt::format("invalid UUID text {:?}: expected 8-4-4-4-12 hexadecimal digits", text));
}

}  // namespace lumenook_desktop_lib::document_drop

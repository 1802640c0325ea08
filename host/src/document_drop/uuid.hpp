#pragma once
// Ids of Document Drop rows: UUIDs kept as their 36-character lower-case hyphenated text.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::document_drop {

struct Uuid {
    std::string text;  // always 36 lower-case hex digits and hyphens, 8-4-4-4-12

    static Uuid random();
    static Uuid nil();
    // Accepts the hyphenated form in either case, with or without braces or a "urn:uuid:" prefix, and
    // the 32-digit simple form; the error names the fault.
    static tl::expected<Uuid, std::string> parse(std::string_view text);

    const std::string& str() const { return text; }
    bool operator==(const Uuid&) const = default;
};

}  // namespace lumenook_desktop_lib::document_drop

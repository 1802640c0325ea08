#pragma once
// A UUID held as its 16 bytes, read from and written as the 36-character hyphenated text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Accepts the 8-4-4-4-12 hex form in either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Lower-case 8-4-4-4-12.
    std::string to_string() const;
    // The same 36 characters, without allocating.
    std::array<char, 36> text() const;
    // The name-based (version 5, SHA-1) UUID of `name` in the namespace `namespace_id` (RFC 4122): the
    // same pair always gives the same id. Fails only when the system's SHA-1 does, with its text.
    static tl::expected<Uuid, std::string> name_based(const Uuid& namespace_id, std::string_view name);
    // A JSON text holding a UUID (command arguments and records read it this way).
    static tl::expected<Uuid, std::string> decode_arg(const nlohmann::ordered_json& value);

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace lumenook_desktop_lib

#pragma once
// A UUID held as its 16 bytes, read from and written as the 36-character hyphenated text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Accepts the 8-4-4-4-12 hex form in either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Lower-case 8-4-4-4-12.
    std::string to_string() const;
    // The same 36 characters, without allocating.
    std::array<char, 36> text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace lumenook_desktop_lib

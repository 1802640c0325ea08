#pragma once
// The ASCII text helpers the simulator's models share: names matched without regard to capitals, and
// the digits of an entered number. Bytes outside ASCII are left as they are.
#include <cctype>
#include <string>

namespace lumenook::simulator {

// `text` with its ASCII capitals lower-cased.
inline std::string ascii_lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The ASCII digits of `text`, in order.
inline std::string digits_of(const std::string& text) {
    std::string out;
    for (const unsigned char c : text)
        if (std::isdigit(c)) out.push_back(static_cast<char>(c));
    return out;
}

}  // namespace lumenook::simulator

#include "lumenook_desktop/automation/drake/log_text.hpp"

#include <fmt/format.h>

namespace lumenook_desktop::automation::drake {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string mask_digit_runs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        const std::string_view run = text.substr(i, end - i);
        if (run.size() >= 4) {
            out += "\u2026";
            out += run.substr(run.size() - 4);
        } else {
            out += run;
        }
        i = end;
    }
    return out;
}

std::string title_for_log(std::string_view title) { return "'" + mask_digit_runs(title) + "'"; }

std::size_t character_count(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters;
}

std::string text_shape(std::string_view text) {
    const std::size_t characters = character_count(text);
    return characters == 0 ? "empty" : "len=" + std::to_string(characters);
}

std::string seconds_text(double seconds) {
    std::string text = fmt::format("{}", seconds);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace lumenook_desktop::automation::drake

#include "lumenook_desktop/automation/drake/log_text.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace lumenook_desktop::automation::drake {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The words Drake itself puts into its window titles, each a whole part between separators.
const std::set<std::string, std::less<>>& drake_title_words() {
    static const std::set<std::string, std::less<>> words = {
        "Drake 2025",      "Drake 2025 Tax Software", "Drake 2025 Tax Security", "Data Entry",
        "Data Entry Menu", "Help",                    "New Return",              "Application Error",
        "Print",           "Reminders",               "Open/Create a Return",    "Existing Forms List",
        "Drake Software Chat", "Program Manager",
    };
    return words;
}

// One part between separators: kept when it is Drake's own, else its length and its long digit runs.
std::string masked_part(std::string_view part) {
    const auto first = part.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string(part);
    const auto last = part.find_last_not_of(' ');
    const std::string_view core = part.substr(first, last - first + 1);
    std::string out(part.substr(0, first));
    if (drake_title_words().contains(core)) {
        out += core;
    } else {
        out += "len=" + std::to_string(character_count(core));
        for (std::size_t i = 0; i < core.size();) {
            if (!is_digit(core[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < core.size() && is_digit(core[end])) ++end;
            if (end - i >= 4) out += " \u2026" + std::string(core.substr(end - 4, 4));
            i = end;
        }
    }
    out += part.substr(last + 1);
    return out;
}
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

std::string title_for_log(std::string_view title) { return "'" + mask_title(title) + "'"; }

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

std::string mask_title(std::string_view title) {
    std::string out;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) out += masked_part(title.substr(start, end - start));
    };
    for (std::size_t i = 0; i < title.size();) {
        std::size_t separator = 0;
        if (title[i] == '(' || title[i] == ')') separator = 1;
        else if (title.substr(i, 3) == " - ") separator = 3;
        if (separator == 0) {
            ++i;
            continue;
        }
        flush(i);
        out += title.substr(i, separator);
        i += separator;
        start = i;
    }
    flush(title.size());
    return out;
}

}  // namespace lumenook_desktop::automation::drake

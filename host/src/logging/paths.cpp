#include "logging/paths.hpp"

#include <cstdlib>

#include "platform/environment.hpp"

namespace lumenook_desktop_lib::logging {
namespace {

// Decodes strict UTF-8; false on any invalid sequence.
bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool is_channel_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<std::filesystem::path> host_log_dir() {
    const auto root = platform::environment_path("LOCALAPPDATA");
    if (!root) return std::nullopt;
    return *root / "Lumenook Desktop" / "logs";
}

std::string release_channel_of(std::optional<std::string_view> value) {
    if (!value || !is_valid_utf8(*value)) return "prod";
    if (*value == "production") return "prod";
    if (*value == "dev") return "local";
    std::string word;
    for (char c : *value) {
        if (is_channel_char(c)) word.push_back(c);
    }
    return word.empty() ? "local" : word;
}

std::string release_channel() {
    const char* value = std::getenv("LUMENOOK_DESKTOP_CHANNEL");
    return release_channel_of(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::string log_file_name(std::string_view log_name) {
    return std::string(log_name) + "-" + release_channel() + ".log";
}

}  // namespace lumenook_desktop_lib::logging

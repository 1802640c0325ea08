#include "web_address.hpp"

#include <algorithm>
#include <cctype>

namespace lumenook_desktop_lib::web_address {
namespace {

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    WebAddress out;
    out.scheme = std::string(text.substr(0, sep));
    const auto rest = text.substr(sep + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information and backslashes are where parsers disagree about the host; neither is needed.
    if (authority.find_first_of("@\\") != std::string_view::npos) return std::nullopt;

    std::string_view host;
    std::string_view after_host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const auto inner = host.substr(1, host.size() - 2);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
            })) {
            return std::nullopt;
        }
        after_host = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        after_host = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_char)) return std::nullopt;
    }
    if (!after_host.empty()) {
        if (after_host.front() != ':' || !all_digits(after_host.substr(1))) return std::nullopt;
        out.port = std::string(after_host.substr(1));
    }
    out.host = std::string(host);
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    if (host.rfind("127.", 0) != 0) return false;
    // Four decimal parts, each 0 to 255.
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || !all_digits(part) || std::stoi(std::string(part)) > 255) return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string form_encode(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t blank = text.find(' '); blank != std::string_view::npos; blank = text.find(' ', start)) {
        out += percent_encode(text.substr(start, blank - start));
        out += '+';
        start = blank + 1;
    }
    return out + percent_encode(text.substr(start));
}

}  // namespace lumenook_desktop_lib::web_address

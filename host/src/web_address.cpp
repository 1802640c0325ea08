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

namespace {

bool is_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A host name's label: 1 to 63 lower-case letters, digits and "-", neither first nor last a "-".
bool is_canonical_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_lower_alpha(c) || is_digit(c) || c == '-'; });
}

bool is_canonical_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {
        if (host.size() < 4 || host.back() != ']') return false;
        const auto inner = host.substr(1, host.size() - 2);
        return std::all_of(inner.begin(), inner.end(),
                           [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.'; });
    }
    for (std::size_t start = 0;;) {
        const auto dot = host.find('.', start);
        if (!is_canonical_label(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// RFC 3986 pchar: unreserved, sub-delims, ":", "@" and percent escapes; `extra` adds "/" and "?" where
// the part allows them.
bool is_canonical_part(std::string_view part, std::string_view extra, std::string_view refused = {}) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            if (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2])) return false;
            i += 2;
            continue;
        }
        if (refused.find(c) != std::string_view::npos) return false;
        const bool unreserved = is_lower_alpha(c) || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' ||
                                c == '_' || c == '~';
        const bool sub_delim = std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
        if (!unreserved && !sub_delim && c != ':' && c != '@' && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// A dot segment, written plainly or escaped ("%2e"), is one a parser resolves away.
bool is_dot_segment(std::string_view segment) {
    std::string lowered;
    for (char c : segment) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "." || lowered == ".." || lowered == "%2e" || lowered == "%2e%2e" || lowered == ".%2e" ||
           lowered == "%2e.";
}

}  // namespace

std::optional<Url> parse_canonical_url(std::string_view text) {
    Url out;
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    out.scheme = std::string(text.substr(0, sep));
    if (out.scheme != "https" && out.scheme != "http") return std::nullopt;
    auto rest = text.substr(sep + 3);

    const auto authority_end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // The port is what follows the last ":" after the host (an IPv6 host ends with "]").
    const auto close = authority.rfind(']');
    const auto colon = authority.find(':', close == std::string_view::npos ? 0 : close);
    out.host = std::string(authority.substr(0, colon));
    if (!is_canonical_host(out.host)) return std::nullopt;
    if (colon != std::string_view::npos) {
        const auto digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), is_digit))
            return std::nullopt;
        const int port = std::stoi(std::string(digits));
        if (port > 65535 || port == (out.scheme == "https" ? 443 : 80)) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }

    const auto fragment_start = rest.find('#');
    if (fragment_start != std::string_view::npos) {
        out.fragment = std::string(rest.substr(fragment_start + 1));
        if (!is_canonical_part(*out.fragment, "/?")) return std::nullopt;
        rest = rest.substr(0, fragment_start);
    }
    const auto query_start = rest.find('?');
    if (query_start != std::string_view::npos) {
        out.query = std::string(rest.substr(query_start + 1));
        if (!is_canonical_part(*out.query, "/?", "'")) return std::nullopt;
        rest = rest.substr(0, query_start);
    }
    out.path = std::string(rest);
    // A parser writes an empty path as "/" once anything follows it.
    if (out.path.empty()) return out.query || out.fragment ? std::nullopt : std::optional<Url>(std::move(out));
    for (std::size_t start = 1; start <= out.path.size();) {
        const auto slash = std::min(out.path.find('/', start), out.path.size());
        const std::string_view segment = std::string_view(out.path).substr(start, slash - start);
        if (!is_canonical_part(segment, "") || is_dot_segment(segment)) return std::nullopt;
        start = slash + 1;
    }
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

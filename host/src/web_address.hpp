#pragma once
// Reading the scheme, host and port out of a web address, strictly enough that an address cannot
// show one host to a check and another to the browser or the HTTP client: user information ("@"),
// backslashes and any character that does not belong in a host name are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::web_address {

struct WebAddress {
    std::string scheme;               // as written, before "://"
    std::string host;                 // a name of letters, digits, "." and "-", or "[...]" for IPv6
    std::optional<std::string> port;  // digits only (possibly none after ":")
};

// None when the address has no "scheme://" or its authority is not a plain host with an optional port.
std::optional<WebAddress> parse_web_address(std::string_view text);

// An absolute http or https address, read with the generic syntax of RFC 3986.
struct Url {
    std::string scheme;                  // "http" or "https"
    std::string host;                    // lower-case name, or "[...]" for IPv6
    std::optional<std::uint16_t> port;   // when written: 1 to 65535, never the scheme's default
    std::string path;                    // empty, or from the first "/"
    std::optional<std::string> query;    // after "?"
    std::optional<std::string> fragment; // after "#"
};

// The address when `text` is an http or https URL already in its canonical form, the form a URL
// parser would write it back in: a lower-case scheme and host (labels of letters, digits and "-"),
// no user information, a port only when it is not the default and written without leading zeros, a
// path without "." or ".." segments, and nothing outside the characters RFC 3986 lets stand
// unescaped (no blank, quote, angle bracket, backslash, control or non-ASCII character; "%" only
// before two hexadecimal digits; no "'" in the query). None for anything else, so that what a check
// reads is exactly what a browser or a shell opener is handed.
std::optional<Url> parse_canonical_url(std::string_view text);

// "localhost", an address in 127.0.0.0/8 or "[::1]".
bool is_loopback_host(std::string_view host);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
std::string percent_encode(std::string_view text);
// As a value of an application/x-www-form-urlencoded query: percent_encode, with a blank as "+".
std::string form_encode(std::string_view text);

}  // namespace lumenook_desktop_lib::web_address

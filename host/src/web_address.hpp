#pragma once
// Reading the scheme, host and port out of a web address, strictly enough that an address cannot
// show one host to a check and another to the browser or the HTTP client: user information ("@"),
// backslashes and any character that does not belong in a host name are refused.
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

// "localhost", an address in 127.0.0.0/8 or "[::1]".
bool is_loopback_host(std::string_view host);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
std::string percent_encode(std::string_view text);
// As a value of an application/x-www-form-urlencoded query: percent_encode, with a blank as "+".
std::string form_encode(std::string_view text);

}  // namespace lumenook_desktop_lib::web_address

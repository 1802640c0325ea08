#pragma once
// Opening addresses in the system browser, only for the product's own web domains (https) and for
// the local machine (http://localhost).
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::commands::browser {

// A comma-separated list replaces the default domains.
inline constexpr std::string_view kWebDomainsVariable = "LUMENOOK_WEB_DOMAINS";

// The product's three web domains, or the list in `LUMENOOK_WEB_DOMAINS` when it is set.
std::vector<std::string> web_domains();

// An https address whose host is one of `domains` or a subdomain of one (exact, case-sensitive), or
// "http://localhost" alone or followed by a port or a path; in both cases a canonical URL
// (web_address::parse_canonical_url), so that user information, a backslash, a blank, a quote, a line
// break or an impossible port cannot put another address, or another argument, behind an allowed name.
bool is_allowed_browser_url(std::string_view url, const std::vector<std::string>& domains);

// Opens an allowed address with the desktop's opener; Internal "Refusing to open disallowed URL: {}"
// or "Failed to open browser: {}" otherwise. Writes no log line.
AppResult<void> open_allowed_url(AppHandle& app, std::string_view url);

// Registers `open_external_url` (url).
void register_browser_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::browser

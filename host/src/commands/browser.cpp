#include "commands/browser.hpp"

#include <cstdlib>

#include <common/utf8.hpp>
#include <fmt/format.h>

#include "web_address.hpp"

namespace lumenook_desktop_lib::commands::browser {

std::vector<std::string> web_domains() {
    const char* value = std::getenv(std::string(kWebDomainsVariable).c_str());
    if (value == nullptr || !lumenook::common::is_valid_utf8(value)) {
        return {"lumenook.com", "lumenook.app", "lumenook.io"};
    }
    std::vector<std::string> out;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto item = rest.substr(0, comma);
        if (!item.empty()) out.emplace_back(item);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return out;
}

bool is_allowed_browser_url(std::string_view url, const std::vector<std::string>& domains) {
    const auto address = web_address::parse_canonical_url(url);
    if (!address) return false;
    if (address->scheme == "http") return address->host == "localhost";
    const std::string_view host = address->host;
    for (const std::string_view domain : domains) {
        if (domain.empty()) continue;
        if (host == domain) return true;
        if (host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
            host[host.size() - domain.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

AppResult<void> open_allowed_url(AppHandle& app, std::string_view url) {
    if (!is_allowed_browser_url(url, web_domains())) {
        return tl::unexpected(AppError::internal(fmt::format("Refusing to open disallowed URL: {}", url)));
    }
    if (auto opened = app.desktop().open_url(url); !opened) {
        return tl::unexpected(AppError::internal(fmt::format("Failed to open browser: {}", opened.error().message)));
    }
    return {};
}

void register_browser_commands(CommandTable& table) {
    table.add(
        "open_external_url", Execution::Async,
        [](CommandContext& ctx, std::string url) { return from_app_result(open_allowed_url(ctx.app, url)); },
        required<std::string>("url"));
}

}  // namespace lumenook_desktop_lib::commands::browser

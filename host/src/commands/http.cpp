#include "commands/http.hpp"

#include <cstdlib>

#include <common/utf8.hpp>
#include <fmt/format.h>

#include "commands/auth.hpp"
#include "document_drop/sync/transfer.hpp"
#include "web_address.hpp"

namespace lumenook_desktop_lib::commands::http {

namespace common = lumenook::common;

AppResult<std::string> backend_base_url() {
    std::string base(kDefaultBackendUrl);
    if (const char* value = std::getenv(std::string(kBackendUrlVariable).c_str());
        value != nullptr && common::is_valid_utf8(value)) {
        base = value;
    }
    const auto address = web_address::parse_web_address(base);
    const bool secure = address && address->scheme == "https";
    const bool loopback = address && address->scheme == "http" && web_address::is_loopback_host(address->host);
    if (!secure && !loopback) {
        return tl::unexpected(AppError::internal(fmt::format(
            "Refusing back-end address {}: it must be https (http only for a loopback host)", base)));
    }
    return base;
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

std::shared_ptr<common::HttpClient> new_http_client() { return common::make_http_client(); }

AppError network_error(const common::HttpError& error) { return AppError::network(error.message); }

AppResult<common::HttpResponse> send_authorized(AppHandle& app, common::HttpRequest request, TokenSource source) {
    auto token = source == TokenSource::Stored ? auth::require_access_token(app) : auth::access_token_for_request(app);
    if (!token) return tl::unexpected(token.error());
    // The header is set on the request itself: an upload's body is tens of megabytes, never copied.
    request.headers.emplace_back("Authorization", std::string());
    const auto send_with = [&](const std::string& access) -> AppResult<common::HttpResponse> {
        request.headers.back().second = bearer(access);
        auto response = new_http_client()->send(request);
        if (!response) return tl::unexpected(network_error(response.error()));
        return std::move(*response);
    };
    auto first = send_with(*token);
    if (!first || first->status != 401) return first;
    if (auto refreshed = auth::refresh_desktop_tokens(app, true); !refreshed) return tl::unexpected(refreshed.error());
    auto renewed = auth::require_access_token(app);
    if (!renewed) return tl::unexpected(renewed.error());
    return send_with(*renewed);
}

lumenook_desktop_lib::document_drop::sync::BackendTransport document_drop_backend_transport(AppHandle& app) {
    return {backend_base_url, [&app](common::HttpRequest request) { return send_authorized(app, std::move(request)); }};
}

}  // namespace lumenook_desktop_lib::commands::http

#include "document_drop/sync/transfer.hpp"

#include <algorithm>
#include <cctype>

#include <common/utf8.hpp>


namespace lumenook_desktop_lib::document_drop::sync {

namespace common = lumenook::common;

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The charset parameter of a Content-Type, lower case; empty when none is named.
std::string charset_of(const std::optional<std::string>& content_type) {
    if (!content_type) return {};
    const std::string lower = lower_ascii(*content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = lower.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '"' || c == '\'' || c == ' '; }),
                value.end());
    return value;
}

std::string decode_body(const std::string& body, const std::string& charset) {
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "windows-1252") {
        std::string out;
        out.reserve(body.size());
        for (const unsigned char c : body) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    // UTF-8, and every charset not known here, read as UTF-8 with replacements.
    return common::is_valid_utf8(body) ? body : common::to_utf8_lossy(body);
}

BackendResult send(const BackendTransport& transport, const common::Clock& clock, common::HttpRequest request,
                   const TransferOptions& options) {
    auto base = transport.base_url();
    if (!base) return tl::unexpected(backend_request_error_from_app_error(base.error()));
    request.url = *base + request.url;
    const auto real = [&](std::chrono::milliseconds d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.real_duration(d));
    };
    request.connect_timeout = real(options.timeouts.connect);
    request.stall_timeout = real(options.timeouts.stall);
    request.timeout = real(options.timeouts.total_for(request.body.size()));
    request.abort_requested = options.abort_requested;
    auto response = transport.send_authorized(std::move(request));
    if (!response) return tl::unexpected(backend_request_error_from_app_error(response.error()));
    return classify_backend_response(*response);
}

}  // namespace

std::chrono::milliseconds TransferTimeouts::total_for(std::uint64_t body_bytes) const {
    const std::uint64_t rate = std::max<std::uint64_t>(slowest_bytes_per_second, 1);
    return total_base + std::chrono::milliseconds(body_bytes * 1000 / rate);
}

BackendReply classify_backend_response(const common::HttpResponse& response) {
    BackendReply reply;
    reply.status = static_cast<std::uint16_t>(response.status);
    const std::string text = decode_body(response.body, charset_of(response.header("Content-Type")));
    reply.body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (reply.body.is_discarded()) reply.body = Json{{"message", "non_json_response"}};
    return reply;
}

BackendRequestError backend_request_error_from_app_error(const AppError& error) {
    return {error.display(), error.kind == AppErrorKind::Network};
}

BackendResult post_backend_json(const BackendTransport& transport, const common::Clock& clock, std::string_view path,
                                std::string body, const TransferOptions& options) {
    common::HttpRequest request;
    request.method = "POST";
    request.url = std::string(path);
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", "application/json");
    return send(transport, clock, std::move(request), options);
}

BackendResult get_backend_json(const BackendTransport& transport, const common::Clock& clock, std::string_view path,
                               const TransferOptions& options) {
    common::HttpRequest request;
    request.method = "GET";
    request.url = std::string(path);
    return send(transport, clock, std::move(request), options);
}

}  // namespace lumenook_desktop_lib::document_drop::sync

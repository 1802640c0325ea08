#include "sidecar.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include <common/http_status.hpp>
#include <common/json.hpp>

namespace lumenook_desktop_lib::sidecar {
namespace {

using lumenook::common::Json;

struct HealthField {
    std::string_view camel;
    std::string_view snake;
};
constexpr std::array<HealthField, 5> kHealthFields{{
    {"status", "status"},
    {"sidecarVersion", "sidecar_version"},
    {"protocolVersion", "protocol_version"},
    {"supportedAdapters", "supported_adapters"},
    {"uiaAvailable", "uia_available"},
}};

std::string invalid_type(std::string_view field, std::string_view expected, const Json& value) {
    return fmt::format("invalid type: {}, expected {} for field `{}`", lumenook::common::json_type_name(value), expected, field);
}

tl::expected<void, std::string> read_field(std::size_t index, const Json& value, SidecarHealth& out) {
    const auto name = kHealthFields[index].camel;
    switch (index) {
        case 3:
            if (!value.is_array()) return tl::unexpected(invalid_type(name, "a list of strings", value));
            out.supportedAdapters.clear();
            for (const auto& item : value) {
                if (!item.is_string()) return tl::unexpected(invalid_type(name, "a list of strings", item));
                out.supportedAdapters.push_back(item.get<std::string>());
            }
            return {};
        case 4:
            if (!value.is_boolean()) return tl::unexpected(invalid_type(name, "a boolean", value));
            out.uiaAvailable = value.get<bool>();
            return {};
        default: {
            if (!value.is_string()) return tl::unexpected(invalid_type(name, "a string", value));
            std::string* slots[] = {&out.status, &out.sidecarVersion, &out.protocolVersion};
            *slots[index] = value.get<std::string>();
            return {};
        }
    }
}

}  // namespace

tl::expected<SidecarHealth, std::string> decode_sidecar_health(std::string_view body) {
    auto parsed = lumenook::common::parse_json(body, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    SidecarHealth health;
    if (parsed->is_array()) {
        if (parsed->size() != kHealthFields.size())
            return tl::unexpected(fmt::format("invalid length {}, expected an array of {} values", parsed->size(), kHealthFields.size()));
        for (std::size_t i = 0; i < kHealthFields.size(); ++i) {
            if (auto ok = read_field(i, (*parsed)[i], health); !ok) return tl::unexpected(ok.error());
        }
        return health;
    }
    if (!parsed->is_object()) return tl::unexpected(invalid_type("SidecarHealth", "an object", *parsed));
    std::array<bool, kHealthFields.size()> seen{};
    for (const auto& [key, value] : parsed->items()) {
        for (std::size_t i = 0; i < kHealthFields.size(); ++i) {
            if (key != kHealthFields[i].camel && key != kHealthFields[i].snake) continue;
            if (seen[i]) return tl::unexpected(fmt::format("duplicate field `{}`", kHealthFields[i].camel));
            seen[i] = true;
            if (auto ok = read_field(i, value, health); !ok) return tl::unexpected(ok.error());
        }
    }
    for (std::size_t i = 0; i < kHealthFields.size(); ++i) {
        if (!seen[i]) return tl::unexpected(fmt::format("missing field `{}`", kHealthFields[i].camel));
    }
    return health;
}

nlohmann::ordered_json sidecar_health_json(const SidecarHealth& health) {
    return {{"status", health.status},
            {"sidecarVersion", health.sidecarVersion},
            {"protocolVersion", health.protocolVersion},
            {"supportedAdapters", health.supportedAdapters},
            {"uiaAvailable", health.uiaAvailable}};
}

std::string sidecar_url(std::uint16_t port, std::string_view path) {
    return fmt::format("http://127.0.0.1:{}{}", port, path);
}

lumenook::common::HttpRequest sidecar_request(std::string method, const SidecarEndpoint& endpoint,
                                              std::string_view path, std::chrono::milliseconds timeout) {
    lumenook::common::HttpRequest request;
    request.method = std::move(method);
    request.url = sidecar_url(endpoint.port, path);
    request.headers.emplace_back("Authorization", "Bearer " + endpoint.token);
    request.connect_timeout = timeout;
    request.timeout = timeout;
    return request;
}

tl::expected<void, std::string> verify_sidecar_listener(platform::ProcessSystem& processes,
                                                        const SidecarEndpoint& endpoint) {
    switch (processes.port_listener(endpoint.port, endpoint.pid)) {
        case platform::PortListener::Expected:
            return {};
        case platform::PortListener::Nobody:
            return tl::unexpected(fmt::format("nothing listens on port {} yet", endpoint.port));
        case platform::PortListener::Other:
            break;
    }
    return tl::unexpected(fmt::format("port {} is held by a process other than the sidecar (pid {})", endpoint.port, endpoint.pid));
}

tl::expected<lumenook::common::HttpResponse, lumenook::common::HttpError> send_to_sidecar(
    lumenook::common::HttpClient& http, platform::ProcessSystem& processes, const SidecarEndpoint& endpoint,
    const lumenook::common::HttpRequest& request) {
    if (auto ours = verify_sidecar_listener(processes, endpoint); !ours)
        return tl::unexpected(lumenook::common::HttpError{lumenook::common::HttpErrorKind::Connect, ours.error()});
    return http.send(request);
}

AppResult<SidecarHealth> check_sidecar_health(lumenook::common::HttpClient& http, platform::ProcessSystem& processes,
                                              const SidecarEndpoint& endpoint, std::chrono::seconds timeout) {
    if (auto ours = verify_sidecar_listener(processes, endpoint); !ours)
        return tl::unexpected(AppError::sidecar(fmt::format("Health check failed: {}", ours.error())));
    auto response = http.send(sidecar_request("GET", endpoint, "/health", timeout));
    if (!response) return tl::unexpected(AppError::sidecar(fmt::format("Health check failed: {}", response.error().message)));
    if (response->status < 200 || response->status > 299)
        return tl::unexpected(AppError::sidecar(
            fmt::format("Sidecar unhealthy: {}", lumenook::common::http_status_display(response->status))));
    auto health = decode_sidecar_health(response->body);
    if (!health) return tl::unexpected(AppError::sidecar(health.error()));
    return *health;
}

}  // namespace lumenook_desktop_lib::sidecar

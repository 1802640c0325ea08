#include "commands/device.hpp"

#include <cstdlib>

#include <common/http_status.hpp>
#include <common/utf8.hpp>
#include <fmt/format.h>

#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "commands/http.hpp"
#include "logging/logging.hpp"
#include "platform/environment.hpp"

namespace lumenook_desktop_lib::commands::device {
namespace {

namespace common = lumenook::common;

const logging::Logger log{kLogTarget};

Json string_array(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

}  // namespace

std::vector<std::string> supported_platforms() { return {"drake_desktop"}; }

std::pair<std::string, std::string> os_info() { return {"windows", platform::os_version().value_or("unknown")}; }

std::optional<std::string> computer_name() {
    const auto value = platform::environment_text("COMPUTERNAME");
    if (!value || !common::is_valid_utf8(*value)) return std::nullopt;
    std::string_view name(*value);
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = name.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    name = name.substr(first, name.find_last_not_of(kSpace) - first + 1);
    return std::string(name);
}

Json device_info(std::string device_id, bool is_registered) {
    const auto [os, os_version] = os_info();
    const auto name = computer_name();
    Json out = Json::object();
    out["deviceId"] = std::move(device_id);
    out["appVersion"] = kAppVersion;
    out["schemaVersion"] = kSchemaVersion;
    out["sidecarProtocolVersion"] = kSidecarProtocolVersion;
    out["supportedPlatforms"] = string_array(supported_platforms());
    out["os"] = os;
    out["osVersion"] = os_version;
    out["computerName"] = name ? Json(*name) : Json(nullptr);
    out["isRegistered"] = is_registered;
    return out;
}

AppResult<Json> get_device_info(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    return device_info(auth_storage::stored_device_id(**store).value_or(std::string(kUnregisteredDeviceId)), false);
}

AppResult<Json> register_device(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    const auto device_id = auth_storage::stored_device_id(**store);
    if (!device_id) return tl::unexpected(AppError::device("Device not initialized — login first"));
    auto token = auth::access_token_for_request(app);
    if (!token) return tl::unexpected(token.error());
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());

    const auto [os, os_version] = os_info();
    Json body = Json::object();
    body["app_version"] = kAppVersion;
    body["device_id"] = *device_id;
    body["os"] = os;
    body["os_version"] = os_version;
    body["schema_version"] = kSchemaVersion;
    body["sidecar_protocol_version"] = kSidecarProtocolVersion;
    body["supported_platforms"] = string_array(supported_platforms());
    auto request = common::json_request("POST", *base + "/api/desktop/devices/register/", body.dump());
    request.headers.emplace_back("Authorization", http::bearer(*token));
    // No refresh and resend on 401 here: the token was just made fresh.
    auto response = http::new_http_client()->send(request);
    if (!response) return tl::unexpected(http::network_error(response.error()));
    if (response->status < 200 || response->status > 299) {
        return tl::unexpected(
            AppError::device(fmt::format("Registration failed: {}", common::http_status_display(response->status))));
    }
    log.info("register_device: device {} registered", *device_id);
    return device_info(*device_id, true);
}

void register_device_commands(CommandTable& table) {
    table.add("get_device_info", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(get_device_info(ctx.app)); });
    table.add("register_device", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(register_device(ctx.app)); });
}

}  // namespace lumenook_desktop_lib::commands::device

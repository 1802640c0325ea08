#include "error.hpp"

#include <array>

#include <common/http_status.hpp>
#include <common/json.hpp>
#include <common/utf8.hpp>
#include <fmt/format.h>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::error {
namespace {

const logging::Logger log{"lumenook_desktop_lib::error"};

struct KindText {
    std::string_view name;
    std::string_view prefix;
};

constexpr std::array<KindText, 9> kKinds{{
    {"Auth", "Authentication failed: "},
    {"Network", "Network error: "},
    {"Sidecar", "Sidecar error: "},
    {"SidecarBusy", "Sidecar busy: "},
    {"Device", "Device error: "},
    {"Run", "Run error: "},
    {"Store", "Store error: "},
    {"VersionMismatch", "Version mismatch: "},
    {"Internal", "Internal error: "},
}};

}  // namespace

std::string_view kind_name(AppErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }
std::string_view display_prefix(AppErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)].prefix; }

std::string AppError::display() const { return fmt::format("{}{}", display_prefix(kind), message); }

std::string AppError::debug() const {
    return fmt::format("{}({})", kind_name(kind), nlohmann::json(message).dump());
}

nlohmann::ordered_json AppError::wire() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = std::string(kind_name(kind));
    out["message"] = message;
    return out;
}

AppError sidecar_response_error(std::string_view context, int status, std::optional<std::string_view> body) {
    std::string text(body.value_or(std::string_view{}));
    if (auto parsed = lumenook::common::parse_json(text); parsed && parsed->is_object()) {
        if (auto it = parsed->find("detail"); it != parsed->end() && it->is_string()) {
            text = it->get<std::string>();
        }
    }
    const std::string status_text = lumenook::common::http_status_display(status);
    std::string message = lumenook::common::is_blank(text) ? fmt::format("{}: {}", context, status_text)
                                         : fmt::format("{}: {} \u2014 {}", context, status_text, text);
    return {status == 409 ? AppErrorKind::SidecarBusy : AppErrorKind::Sidecar, std::move(message)};
}

AppError backend_response_error(std::string_view context, int status, std::optional<std::string_view> body) {
    const std::string text(body.value_or(std::string_view{}));
    const std::string status_text = lumenook::common::http_status_display(status);
    log.warn("{}: {} \u2014 {}", context, status_text, text);
    if (auto parsed = lumenook::common::parse_json(text); parsed && parsed->is_object()) {
        for (const char* key : {"message", "detail"}) {
            auto it = parsed->find(key);
            if (it != parsed->end() && it->is_string() && !lumenook::common::is_blank(it->get_ref<const std::string&>()))
                return AppError::run(it->get<std::string>());
        }
    }
    if (lumenook::common::is_blank(text)) return AppError::run(fmt::format("{}: {}", context, status_text));
    return AppError::run(fmt::format("{}: {} \u2014 {}", context, status_text, text));
}

}  // namespace lumenook_desktop_lib::error

#include "platform/environment.hpp"

#include <cstdlib>

namespace lumenook_desktop_lib::platform {

std::optional<std::string> environment_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
    auto value = environment_text(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

std::optional<std::string> os_version() { return std::nullopt; }

}  // namespace lumenook_desktop_lib::platform

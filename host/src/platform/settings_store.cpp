#include "platform/settings_store.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <common/json.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib::platform {

DesktopResult<Json> SettingsStore::read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (ec) return desktop_error(fmt::format("failed to read {}: {}", path.string(), ec.message()));
        return Json::object();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return desktop_error(fmt::format("failed to read {}: {}", path.string(), std::strerror(errno)));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // A value that names a key twice is unreadable, not silently one of its spellings: such an object
    // reads as null. Only the file as a whole keeps the last of a repeated top-level key.
    auto parsed = lumenook::common::parse_ordered_json(buffer.str(), {.null_objects_with_duplicate_keys = true});
    if (parsed && parsed->is_null()) parsed = lumenook::common::parse_ordered_json(buffer.str());
    if (!parsed) return desktop_error(fmt::format("failed to parse {}: {}", path.string(), parsed.error().message));
    if (!parsed->is_object()) return desktop_error(fmt::format("failed to parse {}: not a JSON object", path.string()));
    return std::move(*parsed);
}

DesktopResult<std::shared_ptr<SettingsStore>> SettingsStore::load(std::filesystem::path path) {
    auto values = read_file(path);
    if (!values) return tl::unexpected(values.error());
    std::shared_ptr<SettingsStore> store(new SettingsStore(std::move(path)));
    store->values_ = std::move(*values);
    return store;
}

std::optional<Json> SettingsStore::get(std::string_view key) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool SettingsStore::has(std::string_view key) const {
    std::lock_guard lock(mu_);
    return values_.contains(key);
}

void SettingsStore::set(std::string_view key, Json value) {
    std::lock_guard lock(mu_);
    values_[std::string(key)] = std::move(value);
}

bool SettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mu_);
    return values_.erase(std::string(key)) > 0;
}

void SettingsStore::clear() {
    std::lock_guard lock(mu_);
    values_ = Json::object();
}

std::vector<std::string> SettingsStore::keys() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
    return out;
}

DesktopStatus SettingsStore::save() {
    std::string text;
    {
        std::lock_guard lock(mu_);
        text = values_.dump();
    }
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) return desktop_error(fmt::format("failed to create {}: {}", path_.parent_path().string(), ec.message()));
    const auto temp = std::filesystem::path(path_.string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return desktop_error(fmt::format("failed to write {}: {}", temp.string(), std::strerror(errno)));
        out << text;
        out.flush();
        if (!out) return desktop_error(fmt::format("failed to write {}: {}", temp.string(), std::strerror(errno)));
    }
    std::filesystem::rename(temp, path_, ec);
    if (ec) return desktop_error(fmt::format("failed to write {}: {}", path_.string(), ec.message()));
    return {};
}

DesktopStatus SettingsStore::reload() {
    auto values = read_file(path_);
    if (!values) return tl::unexpected(values.error());
    std::lock_guard lock(mu_);
    values_ = std::move(*values);
    return {};
}

}  // namespace lumenook_desktop_lib::platform

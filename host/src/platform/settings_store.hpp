#pragma once
// A settings-store file: one JSON object of keys to JSON values, kept in memory and written to disk on
// save(). Thread-safe. A value in the file holding an object that names a key twice reads as null
// (unreadable), so a reader never takes one spelling of it for the stored value. Opened through
// Desktop::open_store, which shares one instance per file name.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform {

class SettingsStore {
public:
    // Reads `path` when it exists (a missing file is an empty store).
    static DesktopResult<std::shared_ptr<SettingsStore>> load(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    std::optional<Json> get(std::string_view key) const;
    bool has(std::string_view key) const;
    void set(std::string_view key, Json value);
    bool remove(std::string_view key);  // true when the key was there
    void clear();
    std::vector<std::string> keys() const;

    // Writes the whole object (a temporary file renamed over the old one, so a crash leaves either the
    // old or the new content).
    DesktopStatus save();
    // Replaces the in-memory values with the file's.
    DesktopStatus reload();

private:
    explicit SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}
    static DesktopResult<Json> read_file(const std::filesystem::path& path);

    std::filesystem::path path_;
    mutable std::mutex mu_;
    Json values_ = Json::object();
};

}  // namespace lumenook_desktop_lib::platform

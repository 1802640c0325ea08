#pragma once
// A settings-store file: one JSON object of keys to JSON values, kept in memory and written to disk on
// save(). Thread-safe. A value in the file holding an object that names a key twice reads as null
// (unreadable), so a reader never takes one spelling of it for the stored value. Opened through
// Desktop::open_store, which shares one instance per file name. The file is read and written through
// the FileSystem seam.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::platform {

class SettingsStore {
public:
    // Reads `path` when it exists (a missing file is an empty store).
    static DesktopResult<std::shared_ptr<SettingsStore>> load(std::filesystem::path path,
                                                              std::shared_ptr<FileSystem> files = make_file_system());

    const std::filesystem::path& path() const { return path_; }

    std::optional<Json> get(std::string_view key) const;
    bool has(std::string_view key) const;
    void set(std::string_view key, Json value);
    bool remove(std::string_view key);  // true when the key was there
    void clear();
    std::vector<std::string> keys() const;

    // Writes the whole object to "<file>.tmp", makes it durable, renames it over the file and makes the
    // rename durable, so a crash or power loss leaves either the old or the new content. A failure
    // before the rename leaves the old file as it was and removes the temporary file. Saves run one
    // at a time, each writing the values as they are when it starts.
    DesktopStatus save();
    // Replaces the in-memory values with the file's.
    DesktopStatus reload();

private:
    SettingsStore(std::filesystem::path path, std::shared_ptr<FileSystem> files)
        : path_(std::move(path)), files_(std::move(files)) {}
    static DesktopResult<Json> read_file(FileSystem& files, const std::filesystem::path& path);
    DesktopStatus write_file(const std::string& text);

    const std::filesystem::path path_;
    const std::shared_ptr<FileSystem> files_;
    std::mutex save_mu_;  // held for a whole save, taken before mu_
    mutable std::mutex mu_;  // guards values_
    Json values_ = Json::object();
};

}  // namespace lumenook_desktop_lib::platform

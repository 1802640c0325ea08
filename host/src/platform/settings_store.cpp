#include "platform/settings_store.hpp"

#include <span>

#include <common/json.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib::platform {

DesktopResult<Json> SettingsStore::read_file(FileSystem& files, const std::filesystem::path& path) {
    auto text = read_whole_file(files, path);
    if (!text && text.error().kind == FsErrorKind::NotFound) return Json::object();
    if (!text) return desktop_error(fmt::format("failed to read {}: {}", path_text(path), text.error().description));
    // A value that names a key twice is unreadable, not silently one of its spellings: such an object
    // reads as null. Only the file as a whole keeps the last of a repeated top-level key.
    auto parsed = lumenook::common::parse_ordered_json(*text, {.null_objects_with_duplicate_keys = true});
    if (parsed && parsed->is_null()) parsed = lumenook::common::parse_ordered_json(*text);
    if (!parsed) return desktop_error(fmt::format("failed to parse {}: {}", path_text(path), parsed.error().message));
    if (!parsed->is_object()) return desktop_error(fmt::format("failed to parse {}: not a JSON object", path_text(path)));
    return std::move(*parsed);
}

DesktopResult<std::shared_ptr<SettingsStore>> SettingsStore::load(std::filesystem::path path,
                                                                  std::shared_ptr<FileSystem> files) {
    auto values = read_file(*files, path);
    if (!values) return tl::unexpected(values.error());
    std::shared_ptr<SettingsStore> store(new SettingsStore(std::move(path), std::move(files)));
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
    std::lock_guard saving(save_mu_);
    std::string text;
    {
        std::lock_guard lock(mu_);
        text = values_.dump();
    }
    return write_file(text);
}

DesktopStatus SettingsStore::write_file(const std::string& text) {
    const auto folder = path_.parent_path();
    if (auto made = files_->create_folders(folder); !made)
        return desktop_error(fmt::format("failed to create {}: {}", path_text(folder), made.error().description));
    auto temp = path_;
    temp += ".tmp";
    auto failed = [&](const std::filesystem::path& named, const FsError& error) {
        files_->remove_file(temp);  // its own failure (never created, say) changes nothing
        return desktop_error(fmt::format("failed to write {}: {}", path_text(named), error.description));
    };
    {
        auto file = files_->create_for_writing(temp);
        if (!file) return failed(temp, file.error());
        auto written = (*file)->write(std::as_bytes(std::span(text)));
        if (written) written = (*file)->flush();
        if (written) written = (*file)->close();
        if (!written) {
            file->reset();  // closed before it is removed
            return failed(temp, written.error());
        }
    }
    if (auto renamed = files_->rename_replacing(temp, path_); !renamed) return failed(path_, renamed.error());
    // The rename is only durable once the folder's entry is; where the system asks for that apart
    // from the file's data, this is the step that does it.
    const std::filesystem::path names[] = {path_};
    if (auto flushed = files_->flush_files(names); !flushed)
        return desktop_error(fmt::format("failed to write {}: {}", path_text(path_), flushed.error().description));
    return {};
}

DesktopStatus SettingsStore::reload() {
    auto values = read_file(*files_, path_);
    if (!values) return tl::unexpected(values.error());
    std::lock_guard lock(mu_);
    values_ = std::move(*values);
    return {};
}

}  // namespace lumenook_desktop_lib::platform

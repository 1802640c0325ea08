#include "platform/fswatch.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::platform {

std::string WatchError::debug() const {
    static constexpr const char* kNames[] = {"Io", "PathNotFound", "MaxFilesWatch", "Overflow", "RootLost"};
    std::string out = fmt::format("{} {{ message: {:?}, paths: [", kNames[static_cast<int>(kind)], message);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("{:?}", path_text(paths[i]));
    }
    out += "] }";
    return out;
}

class ScriptedFolderWatcher::Watch final : public FolderWatch {
public:
    Watch(ScriptedFolderWatcher& owner, std::size_t id) : owner_(owner), id_(id) {}
    ~Watch() override { owner_.forget(id_); }

private:
    ScriptedFolderWatcher& owner_;
    std::size_t id_;
};

tl::expected<std::unique_ptr<FolderWatch>, WatchError> ScriptedFolderWatcher::watch_recursive(
    const std::filesystem::path& root, WatchCallback callback) {
    std::lock_guard lock(mu_);
    ++attempts_;
    if (failures_left_ > 0) {
        --failures_left_;
        WatchError error = failure_;
        if (error.paths.empty()) error.paths.push_back(root);
        return tl::unexpected(std::move(error));
    }
    const std::size_t id = next_id_++;
    live_.push_back({id, std::move(callback)});
    ++created_;
    return std::unique_ptr<FolderWatch>(std::make_unique<Watch>(*this, id));
}

std::size_t ScriptedFolderWatcher::deliver(const WatchEvent& event) {
    std::lock_guard lock(mu_);
    std::size_t delivered = 0;
    for (auto& entry : live_) {
        if (!entry.callback) continue;
        entry.callback(event);
        ++delivered;
    }
    return delivered;
}

void ScriptedFolderWatcher::end_streams() {
    std::lock_guard lock(mu_);
    for (auto& entry : live_) entry.callback = nullptr;
}

std::size_t ScriptedFolderWatcher::report(std::vector<std::filesystem::path> paths) {
    return deliver(WatchEvent(WatchReport{std::move(paths)}));
}

std::size_t ScriptedFolderWatcher::report_error(WatchError error) {
    return deliver(WatchEvent(tl::unexpected(std::move(error))));
}

void ScriptedFolderWatcher::fail_watches(std::size_t count, WatchError error) {
    std::lock_guard lock(mu_);
    failures_left_ = count;
    failure_ = std::move(error);
}

void ScriptedFolderWatcher::forget(std::size_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(live_, [id](const Entry& e) { return e.id == id; });
}

std::size_t ScriptedFolderWatcher::live_watches() const {
    std::lock_guard lock(mu_);
    return live_.size();
}

std::size_t ScriptedFolderWatcher::watches_created() const {
    std::lock_guard lock(mu_);
    return created_;
}

std::size_t ScriptedFolderWatcher::attempts() const {
    std::lock_guard lock(mu_);
    return attempts_;
}

}  // namespace lumenook_desktop_lib::platform

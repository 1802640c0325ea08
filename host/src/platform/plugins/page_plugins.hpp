#pragma once
// The bodies of the framework plugin commands pages call directly ("plugin:<plugin>|<command>"): file
// system, paths, HTTP, dialogs, the clipboard's file list, notifications, window dragging, process
// restart and the updater. Both desktop backends hand their plugin calls here after the permission
// table has admitted the calling window, with the scopes of the matching grants.
//
//   PagePlugins plugins(config);  // updater settings, HTTP client, installer, home folder
//   plugins.handle(desktop, "main", "plugin:fs|read_file", {{"path", "/home/u/a.pdf"}}, scopes, responder);
//
// Arguments and answers are JSON; file bytes travel as standard Base64 text. Refusals use the texts
// pages know ("forbidden path: <path>", "url not allowed on the configured scope: <url>").
//
// Streaming: "fs|open" opens a file the save dialog answered and answers its resource number ("rid"),
// "fs|write" {rid, data} appends to it, "resources|close" {rid} commits it (until then the target
// stays as it was). "http|fetch_send" {url, method, headers, body} answers {rid, status, url, headers}
// once the head is in; "http|fetch_read_body" {rid} answers the next chunk (Base64), null at the end;
// "http|fetch_cancel" and "http|fetch_cancel_body" {rid} end it. A resource belongs to the window
// that opened it. The updater's download reports "Started" and then one "Progress" per chunk received.
//
// Threading: `handle` is called on the main thread; blocking work (files, HTTP, downloads) runs on a
// fixed set of threads (a pool, and one thread that keeps the streamed file operations in order) and
// answers through the responder, so the main thread never waits on it. `join_background` ends the
// open transfers, drains both and joins them. The save-dialog answers, pending updates and the
// resource table are guarded by the object's mutex.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <common/http_client.hpp>
#include <common/task_runtime.hpp>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "manifest/permissions.hpp"
#include "platform/desktop.hpp"
#include "platform/plugins/streams.hpp"

namespace lumenook_desktop_lib::platform::plugins {

// The updater's settings from the manifest ("plugins" → "updater").
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;           // Base64 of a minisign public-key file
    std::string current_version;  // the manifest's version
    std::string platform_key;     // the release manifest's platform entry, "linux-x86_64", "windows-x86_64"
};

UpdaterSettings updater_settings_from_manifest(const nlohmann::json& plugins, std::string current_version);
// The release manifest's platform key of this build.
std::string this_platform_key();

// Installs a downloaded, verified update package. The one here stages it in the data folder for the
// installer of the next start; the Windows build hands it to the system installer.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    virtual tl::expected<void, std::string> install(const std::string& package_bytes, const std::string& version,
                                                    const std::string& file_name) = 0;
};

// Writes the package to <folder>/<version>/<file name> (through a temporary file) and remembers it.
class StagingInstaller final : public UpdateInstaller {
public:
    explicit StagingInstaller(std::filesystem::path folder) : folder_(std::move(folder)) {}
    tl::expected<void, std::string> install(const std::string& package_bytes, const std::string& version,
                                            const std::string& file_name) override;
    std::vector<std::filesystem::path> staged() const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mu_;
    std::vector<std::filesystem::path> staged_;
};

struct PagePluginConfig {
    UpdaterSettings updater;
    std::shared_ptr<lumenook::common::HttpClient> http;  // none: the libcurl client
    std::shared_ptr<UpdateInstaller> installer;          // none: staging under the data folder
    std::optional<std::filesystem::path> home_dir;       // none: HOME (USERPROFILE on Windows)
};

class PagePlugins {
public:
    explicit PagePlugins(PagePluginConfig config);
    ~PagePlugins();
    PagePlugins(const PagePlugins&) = delete;
    PagePlugins& operator=(const PagePlugins&) = delete;

    // Carries out one admitted plugin call; false when no plugin of this module has that command
    // (the backend then answers "not found").
    bool handle(Desktop& desktop, const std::string& label, const std::string& key, const Json& args,
                const std::vector<const manifest::CommandScope*>& scopes, std::shared_ptr<InvokeResponder> responder);

    const std::filesystem::path& home_dir() const { return home_; }

    // For backends that must wait for background answers before they go: open transfers are ended,
    // queued work is done, then the threads are joined. Files never closed are left as they were.
    void join_background();

private:
    struct PendingUpdate {
        std::string version;
        std::string url;
        std::string signature;
    };

    struct Resource {
        std::string label;  // the window that opened it
        std::shared_ptr<FileWriter> file;
        std::shared_ptr<FetchStream> fetch;
    };

    void run_in_background(std::function<void()> work);
    std::int64_t next_rid();
    // The resource `rid` of the args when window `label` owns it; else null and the caller is refused.
    std::optional<Resource> owned_resource(const std::string& label, const Json& args, const std::string& key,
                                           InvokeResponder& responder);
    void stream_call(const std::string& label, const std::string& key, const Json& args,
                     const std::vector<const manifest::CommandScope*>& scopes, std::shared_ptr<InvokeResponder> responder);
    void fs_call(Desktop& desktop, const std::string& label, const std::string& command, const Json& args,
                 const std::vector<const manifest::CommandScope*>& scopes, std::shared_ptr<InvokeResponder> responder);
    void updater_check(std::shared_ptr<InvokeResponder> responder);
    void updater_install(Desktop& desktop, const std::string& label, const Json& args,
                         std::shared_ptr<InvokeResponder> responder);

    PagePluginConfig config_;
    std::filesystem::path home_;
    std::shared_ptr<lumenook::common::HttpClient> http_;

    std::mutex mu_;
    // Paths a save dialog answered, per window: the only files a page may write.
    std::map<std::string, std::set<std::filesystem::path>> saveable_;
    std::map<std::int64_t, PendingUpdate> updates_;
    std::int64_t next_rid_ = 1;
    std::map<std::int64_t, Resource> resources_;

    lumenook::common::ThreadPool pool_;
    // Writes and closes of streamed files, one after the other in the order pages asked for them.
    lumenook::common::ThreadPool file_ops_;
};

// ---- scopes (exposed for tests) ----

// Whether `path` (absolute) is inside one of the scopes' allow lists ({"path": pattern}); "$HOME"
// stands for `home`, "**" for any depth; Windows patterns ("C:\...", "\\?\C:\...") compare without
// case. The path is resolved (symbolic links, "..") before it is compared.
bool path_in_scope(const std::filesystem::path& path, const std::vector<const manifest::CommandScope*>& scopes,
                   const std::filesystem::path& home);
bool path_matches_pattern(std::string_view path, std::string_view pattern, const std::filesystem::path& home);

// Whether `url` is inside one of the scopes' allow lists ({"url": pattern}). Scheme, host, port and
// path are compared separately: "*" in a host stands for part of one label, in a path for any text.
// Addresses with user information are never in scope.
bool url_in_scope(std::string_view url, const std::vector<const manifest::CommandScope*>& scopes);
bool url_matches_pattern(std::string_view url, std::string_view pattern);

// Semantic versions compared by their numbers ("1.2.10" > "1.2.9"); a pre-release sorts first.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace lumenook_desktop_lib::platform::plugins

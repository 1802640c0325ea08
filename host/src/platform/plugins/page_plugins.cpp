#include "platform/plugins/page_plugins.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <common/base64.hpp>
#include <fmt/format.h>

#include "platform/plugins/minisign.hpp"
#include "platform/environment.hpp"

namespace lumenook_desktop_lib::platform::plugins {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxReadBytes = 64u * 1024 * 1024;  // one plugin answer; pages read 30 MiB at most
constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;
// Threads for file work, HTTP and downloads; a streamed body waits here while its page does not read.
constexpr std::size_t kPluginThreads = 4;
constexpr std::size_t kMaxBufferedBody = 8u * 1024 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> text_arg(const Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool bool_arg(const Json& args, const char* key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::string invalid_args(std::string_view key, std::string_view command) {
    return fmt::format("invalid args `{}` for command `{}`", key, command);
}

// "*" matches any run of characters (none included).
bool glob(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A Windows path as compared: no extended-length prefix, backslashes, lower case.
std::optional<std::string> windows_form(std::string_view path) {
    std::string p(path);
    if (p.rfind("\\\\?\\", 0) == 0) p = p.substr(4);
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.size() < 3 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':' || p[2] != '\\') return std::nullopt;
    return lower(p);
}

struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;  // from the first "/" on, query included
};

std::optional<ParsedUrl> parse_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    ParsedUrl out;
    out.scheme = lower(url.substr(0, scheme_end));
    auto rest = url.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?#");
    auto authority = rest.substr(0, path_start);
    out.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    if (!out.path.empty() && out.path[0] != '/') out.path = "/" + out.path;
    // User information could make a host look like another one.
    if (authority.find('@') != std::string_view::npos || authority.empty()) return std::nullopt;
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        out.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    out.host = lower(authority);
    if (out.host.empty() || out.host.find_first_of("\\ ") != std::string::npos) return std::nullopt;
    return out;
}

// A host pattern's "*" stands for part of one label: it never spans a dot.
bool host_matches(std::string_view host, std::string_view pattern) {
    std::size_t h = 0, p = 0;
    while (p < pattern.size() || h < host.size()) {
        const auto hp = host.find('.', h);
        const auto pp = pattern.find('.', p);
        const auto host_label = host.substr(h, hp == std::string_view::npos ? std::string_view::npos : hp - h);
        const auto pattern_label = pattern.substr(p, pp == std::string_view::npos ? std::string_view::npos : pp - p);
        if (!glob(host_label, pattern_label)) return false;
        if ((hp == std::string_view::npos) != (pp == std::string_view::npos)) return false;
        if (hp == std::string_view::npos) return true;
        h = hp + 1;
        p = pp + 1;
    }
    return true;
}

Json dir_entry(const fs::directory_entry& entry) {
    std::error_code ec;
    const bool link = entry.is_symlink(ec);
    return Json{{"name", entry.path().filename().string()},
                {"isDirectory", !link && entry.is_directory(ec)},
                {"isFile", !link && entry.is_regular_file(ec)},
                {"isSymlink", link}};
}

tl::expected<std::string, std::string> read_whole(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return tl::unexpected(fmt::format("failed to read {}: {}", path.string(), ec.message()));
    if (size > kMaxReadBytes) return tl::unexpected(fmt::format("{} is too large to read", path.string()));
    std::ifstream in(path, std::ios::binary);
    if (!in) return tl::unexpected(fmt::format("failed to open {}", path.string()));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

// The whole file at once, through a temporary file that replaces the target only when complete.
tl::expected<void, std::string> write_through_temporary(const fs::path& target, std::string_view bytes) {
    auto file = FileWriter::open(target, /*append=*/false);
    if (!file) return tl::unexpected(file.error());
    if (auto written = (*file)->write(bytes); !written) return tl::unexpected(written.error());
    return (*file)->commit();
}

FileDialogOptions dialog_options(const Json& args) {
    FileDialogOptions options;
    options.directory = bool_arg(args, "directory");
    options.multiple = bool_arg(args, "multiple");
    options.title = text_arg(args, "title").value_or("");
    options.default_path = text_arg(args, "defaultPath");
    if (const auto it = args.find("filters"); it != args.end() && it->is_array()) {
        for (const auto& f : *it) {
            if (!f.is_object()) continue;
            FileDialogFilter filter{text_arg(f, "name").value_or(""), {}};
            if (const auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
                for (const auto& e : *ext) {
                    if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
                }
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

std::optional<std::int64_t> rid_arg(const Json& args) {
    const auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// The request a page's fetch describes ({url, method, headers: [[name, value]], body: Base64}), once
// its address is inside the scopes; else the refusal's text.
tl::expected<lumenook::common::HttpRequest, std::string> page_request(const Json& args, const std::string& key,
                                                                      const std::vector<const manifest::CommandScope*>& scopes) {
    const auto url = text_arg(args, "url");
    if (!url) return tl::unexpected(invalid_args("url", key));
    if (!url_in_scope(*url, scopes)) return tl::unexpected("url not allowed on the configured scope: " + *url);
    lumenook::common::HttpRequest request;
    request.url = *url;
    request.method = text_arg(args, "method").value_or("GET");
    if (const auto it = args.find("headers"); it != args.end() && it->is_array()) {
        for (const auto& h : *it) {
            if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string()) {
                request.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
            }
        }
    }
    if (const auto body = text_arg(args, "body")) {
        auto bytes = lumenook::common::base64_decode(*body);
        if (!bytes) return tl::unexpected(invalid_args("body", key));
        request.body = std::move(*bytes);
    }
    request.timeout = std::chrono::milliseconds(60'000);
    return request;
}

std::string file_name_of_url(const std::string& url) {
    const auto parsed = parse_url(url);
    std::string path = parsed ? parsed->path : url;
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool safe = !name.empty() && name != "." && name != ".." &&
                      name.find_first_of("\\/:") == std::string::npos;
    return safe ? name : "update-package";
}

}  // namespace

// ---- settings ----

std::string this_platform_key() {
#ifdef _WIN32
    return "windows-x86_64";
#else
    return "linux-x86_64";
#endif
}

UpdaterSettings updater_settings_from_manifest(const nlohmann::json& plugins, std::string current_version) {
    UpdaterSettings settings;
    settings.current_version = std::move(current_version);
    settings.platform_key = this_platform_key();
    if (!plugins.is_object() || !plugins.contains("updater")) return settings;
    const auto& updater = plugins["updater"];
    if (updater.contains("endpoints") && updater["endpoints"].is_array()) {
        for (const auto& e : updater["endpoints"]) {
            if (e.is_string()) settings.endpoints.push_back(e.get<std::string>());
        }
    }
    if (updater.contains("pubkey") && updater["pubkey"].is_string()) settings.pubkey = updater["pubkey"].get<std::string>();
    return settings;
}

int compare_versions(std::string_view a, std::string_view b) {
    auto split = [](std::string_view v) {
        if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
        const auto dash = v.find_first_of("-+");
        std::string_view pre = dash == std::string_view::npos || v[dash] == '+' ? std::string_view() : v.substr(dash + 1);
        v = v.substr(0, dash);
        std::vector<long> numbers;
        while (!v.empty()) {
            const auto dot = v.find('.');
            numbers.push_back(std::strtol(std::string(v.substr(0, dot)).c_str(), nullptr, 10));
            if (dot == std::string_view::npos) break;
            v.remove_prefix(dot + 1);
        }
        numbers.resize(std::max<std::size_t>(numbers.size(), 3), 0);
        return std::pair{numbers, std::string(pre)};
    };
    const auto [na, pa] = split(a);
    const auto [nb, pb] = split(b);
    if (na != nb) return na < nb ? -1 : 1;
    if (pa == pb) return 0;
    if (pa.empty()) return 1;
    if (pb.empty()) return -1;
    return pa < pb ? -1 : 1;
}

// ---- scopes ----

bool path_matches_pattern(std::string_view path, std::string_view pattern, const fs::path& home) {
    std::string expanded(pattern);
    if (expanded.rfind("$HOME", 0) == 0) expanded = home.generic_string() + expanded.substr(5);
    const bool any_depth = expanded.size() >= 2 && expanded.compare(expanded.size() - 2, 2, "**") == 0;
    std::string base = any_depth ? expanded.substr(0, expanded.size() - 2) : expanded;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();

    // Drake's data folders are Windows paths: compare those without case.
    if (const auto win_base = windows_form(base)) {
        const auto win_path = windows_form(path);
        if (!win_path) return false;
        if (!any_depth) return *win_path == *win_base;
        return win_path->size() > win_base->size() && win_path->rfind(*win_base + "\\", 0) == 0;
    }
    const std::string p(path);
    if (!any_depth) return p == base;
    return p.size() > base.size() && p.rfind(base + "/", 0) == 0;
}

bool path_in_scope(const fs::path& path, const std::vector<const manifest::CommandScope*>& scopes, const fs::path& home) {
    if (!path.is_absolute() && !windows_form(path.string())) return false;
    std::error_code ec;
    // Symbolic links and ".." are resolved first, so neither leads out of the scope.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) resolved = path.lexically_normal();
    const auto text = windows_form(path.string()) ? path.string() : resolved.generic_string();
    const auto home_resolved = fs::weakly_canonical(home, ec);
    const fs::path& home_used = ec ? home : home_resolved;
    for (const auto* scope : scopes) {
        for (const auto& deny : scope->deny) {
            if (deny.contains("path") && path_matches_pattern(text, deny["path"].get<std::string>(), home_used)) return false;
        }
    }
    for (const auto* scope : scopes) {
        for (const auto& allow : scope->allow) {
            if (allow.contains("path") && allow["path"].is_string() &&
                path_matches_pattern(text, allow["path"].get<std::string>(), home_used)) {
                return true;
            }
        }
    }
    return false;
}

bool url_matches_pattern(std::string_view url, std::string_view pattern) {
    const auto u = parse_url(url);
    const auto p = parse_url(pattern);
    if (!u || !p) return false;
    return u->scheme == p->scheme && host_matches(u->host, p->host) && u->port == p->port && glob(u->path, p->path);
}

bool url_in_scope(std::string_view url, const std::vector<const manifest::CommandScope*>& scopes) {
    for (const auto* scope : scopes) {
        for (const auto& deny : scope->deny) {
            if (deny.contains("url") && url_matches_pattern(url, deny["url"].get<std::string>())) return false;
        }
    }
    for (const auto* scope : scopes) {
        for (const auto& allow : scope->allow) {
            if (allow.contains("url") && allow["url"].is_string() && url_matches_pattern(url, allow["url"].get<std::string>())) {
                return true;
            }
        }
    }
    return false;
}

// ---- the installer that stages ----

tl::expected<void, std::string> StagingInstaller::install(const std::string& package_bytes, const std::string& version,
                                                          const std::string& file_name) {
    const auto folder = folder_ / version;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return tl::unexpected(fmt::format("failed to prepare {}: {}", folder.string(), ec.message()));
    const auto target = folder / file_name;
    if (auto written = write_through_temporary(target, package_bytes); !written) return written;
    std::lock_guard lock(mu_);
    staged_.push_back(target);
    return {};
}

std::vector<fs::path> StagingInstaller::staged() const {
    std::lock_guard lock(mu_);
    return staged_;
}

// ---- the plugins ----

PagePlugins::PagePlugins(PagePluginConfig config) : config_(std::move(config)), pool_(kPluginThreads), file_ops_(1) {
    if (config_.home_dir) {
        home_ = *config_.home_dir;
    } else {
#ifdef _WIN32
        home_ = environment_path("USERPROFILE").value_or(fs::path());
#else
        home_ = environment_path("HOME").value_or(fs::path());
#endif
    }
    http_ = config_.http ? config_.http : lumenook::common::make_http_client();
}

PagePlugins::~PagePlugins() { join_background(); }

void PagePlugins::join_background() {
    std::map<std::int64_t, Resource> resources;
    {
        std::lock_guard lock(mu_);
        for (const auto& [rid, resource] : resources_) {
            if (resource.fetch) resource.fetch->cancel();
        }
    }
    pool_.shutdown();
    file_ops_.shutdown();
    {
        std::lock_guard lock(mu_);
        resources.swap(resources_);
    }
    // Files never closed go without replacing their targets.
}

void PagePlugins::run_in_background(std::function<void()> work) { pool_.post(std::move(work)); }

std::int64_t PagePlugins::next_rid() {
    std::lock_guard lock(mu_);
    // Finished bodies leave the table as the next resource comes.
    std::erase_if(resources_, [](const auto& entry) { return entry.second.fetch && entry.second.fetch->finished(); });
    return next_rid_++;
}

std::optional<PagePlugins::Resource> PagePlugins::owned_resource(const std::string& label, const Json& args,
                                                                 const std::string& key, InvokeResponder& responder) {
    const auto rid = rid_arg(args);
    if (!rid) {
        responder.reject(Json(invalid_args("rid", key)));
        return std::nullopt;
    }
    std::lock_guard lock(mu_);
    const auto it = resources_.find(*rid);
    // Another window's resource is as unknown to this one as a number never handed out.
    if (it == resources_.end() || it->second.label != label) {
        responder.reject(Json(fmt::format("no resource with id {}", *rid)));
        return std::nullopt;
    }
    return it->second;
}

void PagePlugins::stream_call(const std::string& label, const std::string& key, const Json& args,
                              const std::vector<const manifest::CommandScope*>& scopes,
                              std::shared_ptr<InvokeResponder> responder) {
    if (key == "plugin:fs|open") {
        const auto path_text = text_arg(args, "path");
        if (!path_text) return responder->reject(Json(invalid_args("path", key)));
        const fs::path path(*path_text);
        // Like write_file: only inside the scope, and only where the user chose to save.
        if (!path_in_scope(path, scopes, home_)) return responder->reject(Json("forbidden path: " + *path_text));
        {
            std::lock_guard lock(mu_);
            if (!saveable_[label].count(path.lexically_normal())) return responder->reject(Json("forbidden path: " + *path_text));
        }
        const auto options = args.find("options");
        const bool append = options != args.end() && options->is_object() && bool_arg(*options, "append");
        file_ops_.post([this, label, path, append, responder] {
            auto file = FileWriter::open(path, append);
            if (!file) return responder->reject(Json(file.error()));
            const auto rid = next_rid();
            {
                std::lock_guard lock(mu_);
                resources_[rid] = Resource{label, std::move(*file), nullptr};
            }
            responder->resolve(Json(rid));
        });
        return;
    }
    if (key == "plugin:fs|write") {
        auto resource = owned_resource(label, args, key, *responder);
        if (!resource) return;
        if (!resource->file) return responder->reject(Json(invalid_args("rid", key)));
        auto data = lumenook::common::base64_decode(text_arg(args, "data").value_or(""));
        if (!data) return responder->reject(Json(invalid_args("data", key)));
        file_ops_.post([file = resource->file, data = std::move(*data), responder] {
            auto written = file->write(data);
            if (!written) return responder->reject(Json(written.error()));
            responder->resolve(Json(*written));
        });
        return;
    }
    if (key == "plugin:http|fetch_send") {
        auto request = page_request(args, key, scopes);
        if (!request) return responder->reject(Json(request.error()));
        const auto rid = next_rid();
        auto stream = std::make_shared<FetchStream>(rid, kMaxBufferedBody);
        {
            std::lock_guard lock(mu_);
            resources_[rid] = Resource{label, nullptr, stream};
        }
        run_in_background([this, rid, stream, request = std::move(*request), responder]() mutable {
            const bool handed_over = stream->run(*http_, std::move(request), responder);
            // A request that failed before its head was never handed to the page.
            if (!handed_over || stream->finished()) {
                std::lock_guard lock(mu_);
                resources_.erase(rid);
            }
        });
        return;
    }
    auto resource = owned_resource(label, args, key, *responder);
    if (!resource) return;
    if (key == "plugin:http|fetch_read_body") {
        if (!resource->fetch) return responder->reject(Json(invalid_args("rid", key)));
        return resource->fetch->read(std::move(responder));
    }
    // fetch_cancel, fetch_cancel_body (a body only), resources|close (either)
    if (!resource->fetch && key != "plugin:resources|close") return responder->reject(Json(invalid_args("rid", key)));
    {
        std::lock_guard lock(mu_);
        resources_.erase(*rid_arg(args));
    }
    if (resource->fetch) {
        resource->fetch->cancel();
        return responder->resolve(nullptr);
    }
    file_ops_.post([file = resource->file, responder] {
        if (auto committed = file->commit(); !committed) return responder->reject(Json(committed.error()));
        responder->resolve(nullptr);
    });
}

bool PagePlugins::handle(Desktop& desktop, const std::string& label, const std::string& key, const Json& args,
                         const std::vector<const manifest::CommandScope*>& scopes,
                         std::shared_ptr<InvokeResponder> responder) {
    const auto bar = key.find('|');
    if (!key.starts_with("plugin:") || bar == std::string::npos) return false;
    const std::string plugin = key.substr(7, bar - 7);
    const std::string command = key.substr(bar + 1);

    if (key == "plugin:fs|open" || key == "plugin:fs|write" || key == "plugin:http|fetch_send" ||
        key == "plugin:http|fetch_read_body" || key == "plugin:http|fetch_cancel" ||
        key == "plugin:http|fetch_cancel_body" || key == "plugin:resources|close") {
        stream_call(label, key, args, scopes, std::move(responder));
        return true;
    }
    if (plugin == "fs" && (command == "read_dir" || command == "read_file" || command == "write_file" ||
                           command == "stat" || command == "mkdir")) {
        fs_call(desktop, label, command, args, scopes, std::move(responder));
        return true;
    }
    if (plugin == "path") {
        if (command == "resolve_directory") {
            const auto which = text_arg(args, "directory").value_or("");
            if (which == "home") responder->resolve(Json(home_.string()));
            else if (which == "appData") responder->resolve(Json(desktop.app_data_dir().string()));
            else responder->reject(Json("unknown directory " + which));
            return true;
        }
        if (command == "join" || command == "resolve") {
            fs::path joined;
            if (const auto it = args.find("paths"); it != args.end() && it->is_array()) {
                for (const auto& part : *it) {
                    if (part.is_string()) joined /= part.get<std::string>();
                }
            }
            responder->resolve(Json((command == "resolve" ? joined.lexically_normal() : joined).string()));
            return true;
        }
        const auto path = text_arg(args, "path");
        if (!path) {
            responder->reject(Json(invalid_args("path", key)));
            return true;
        }
        const fs::path p(*path);
        if (command == "basename") responder->resolve(Json(p.filename().string()));
        else if (command == "dirname") responder->resolve(Json(p.parent_path().string()));
        else if (command == "extname") responder->resolve(Json(p.extension().string().substr(p.has_extension() ? 1 : 0)));
        else if (command == "is_absolute") responder->resolve(Json(p.is_absolute()));
        else if (command == "normalize") responder->resolve(Json(p.lexically_normal().string()));
        else return false;
        return true;
    }
    if (plugin == "dialog" && (command == "open" || command == "save")) {
        const auto options = dialog_options(args);
        if (command == "open") {
            auto chosen = desktop.open_file_dialog(label, options);
            if (!chosen) return responder->reject(Json(chosen.error().message)), true;
            if (chosen->empty()) return responder->resolve(nullptr), true;
            if (!options.multiple) return responder->resolve(Json(chosen->front().string())), true;
            Json list = Json::array();
            for (const auto& p : *chosen) list.push_back(p.string());
            responder->resolve(std::move(list));
            return true;
        }
        auto chosen = desktop.save_file_dialog(label, options);
        if (!chosen) return responder->reject(Json(chosen.error().message)), true;
        if (!*chosen) return responder->resolve(nullptr), true;
        {
            std::lock_guard lock(mu_);
            saveable_[label].insert(chosen->value().lexically_normal());
        }
        responder->resolve(Json(chosen->value().string()));
        return true;
    }
    if (plugin == "clipboard" && (command == "has_files" || command == "read_files")) {
        auto files = desktop.read_clipboard_files();
        if (!files) return responder->reject(Json(files.error().message)), true;
        if (command == "has_files") responder->resolve(Json(!files->empty()));
        else responder->resolve(Json(*files));
        return true;
    }
    if (plugin == "notification") {
        if (command == "is_permission_granted") return responder->resolve(Json(true)), true;
        if (command == "request_permission" || command == "permission_state") return responder->resolve(Json("granted")), true;
        if (command == "notify" || command == "show") {
            const auto title = text_arg(args, "title").value_or("");
            const auto body = text_arg(args, "body").value_or("");
            if (auto shown = desktop.notify(title, body); !shown) return responder->reject(Json(shown.error().message)), true;
            responder->resolve(nullptr);
            return true;
        }
        return false;
    }
    if (plugin == "window" && (command == "start_dragging" || command == "start_resize_dragging")) {
        auto started = command == "start_dragging"
                           ? desktop.start_window_dragging(label)
                           : desktop.start_window_resize_dragging(label, text_arg(args, "direction").value_or("SouthEast"));
        if (!started) responder->reject(Json(started.error().message));
        else responder->resolve(nullptr);
        return true;
    }
    if (plugin == "process" && command == "restart") {
        if (auto restarted = desktop.restart_app(); !restarted) responder->reject(Json(restarted.error().message));
        else responder->resolve(nullptr);
        return true;
    }
    if (plugin == "http" && command == "fetch") {
        auto request = page_request(args, key, scopes);
        if (!request) return responder->reject(Json(request.error())), true;
        run_in_background([http = http_, request = std::move(*request), responder] {
            auto answer = http->send(request);
            if (!answer) return responder->reject(Json(answer.error().message));
            Json headers = Json::array();
            for (const auto& [name, value] : answer->headers) headers.push_back(Json::array({name, value}));
            responder->resolve(Json{{"status", answer->status},
                                    {"headers", std::move(headers)},
                                    {"body", lumenook::common::base64_encode(answer->body)}});
        });
        return true;
    }
    if (plugin == "updater" && command == "check") {
        updater_check(std::move(responder));
        return true;
    }
    if (plugin == "updater" && command == "download_and_install") {
        updater_install(desktop, label, args, std::move(responder));
        return true;
    }
    return false;
}

void PagePlugins::fs_call(Desktop&, const std::string& label, const std::string& command, const Json& args,
                          const std::vector<const manifest::CommandScope*>& scopes,
                          std::shared_ptr<InvokeResponder> responder) {
    const auto path_text = text_arg(args, "path");
    if (!path_text) return responder->reject(Json(invalid_args("path", "plugin:fs|" + command)));
    const fs::path path(*path_text);
    if (!path_in_scope(path, scopes, home_)) return responder->reject(Json("forbidden path: " + *path_text));
    if (command == "write_file") {
        // A page writes only where its user chose to save.
        std::lock_guard lock(mu_);
        const auto& allowed = saveable_[label];
        if (!allowed.count(path.lexically_normal())) return responder->reject(Json("forbidden path: " + *path_text));
    }
    std::optional<std::string> data;
    if (command == "write_file") {
        data = lumenook::common::base64_decode(text_arg(args, "data").value_or(""));
        if (!data) return responder->reject(Json(invalid_args("data", "plugin:fs|write_file")));
    }
    const bool recursive = bool_arg(args, "recursive");
    run_in_background([command, path, data = std::move(data), recursive, responder] {
        std::error_code ec;
        if (command == "read_dir") {
            Json entries = Json::array();
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(dir_entry(*it));
            if (ec) return responder->reject(Json(fmt::format("failed to read directory {}: {}", path.string(), ec.message())));
            return responder->resolve(std::move(entries));
        }
        if (command == "read_file") {
            auto bytes = read_whole(path);
            if (!bytes) return responder->reject(Json(bytes.error()));
            return responder->resolve(Json(lumenook::common::base64_encode(*bytes)));
        }
        if (command == "write_file") {
            if (auto written = write_through_temporary(path, *data); !written) return responder->reject(Json(written.error()));
            return responder->resolve(nullptr);
        }
        if (command == "stat") {
            const auto link = fs::symlink_status(path, ec);
            if (ec) return responder->reject(Json(fmt::format("failed to stat {}: {}", path.string(), ec.message())));
            const auto target = fs::status(path, ec);
            const bool is_file = target.type() == fs::file_type::regular;
            const auto size = is_file ? fs::file_size(path, ec) : 0;
            return responder->resolve(Json{{"isDirectory", target.type() == fs::file_type::directory},
                                           {"isFile", is_file},
                                           {"isSymlink", link.type() == fs::file_type::symlink},
                                           {"size", ec ? 0 : size}});
        }
        // mkdir
        if (recursive) fs::create_directories(path, ec);
        else fs::create_directory(path, ec);
        if (ec) return responder->reject(Json(fmt::format("failed to create {}: {}", path.string(), ec.message())));
        responder->resolve(nullptr);
    });
}

void PagePlugins::updater_check(std::shared_ptr<InvokeResponder> responder) {
    if (config_.updater.endpoints.empty()) {
        return responder->reject(Json("the updater does not have any endpoints set"));
    }
    run_in_background([this, responder] {
        std::string last_error = "no release endpoint answered";
        for (const auto& endpoint : config_.updater.endpoints) {
            lumenook::common::HttpRequest request;
            request.url = endpoint;
            request.headers = {{"Accept", "application/json"}};
            auto answer = http_->send(request);
            if (!answer) {
                last_error = answer.error().message;
                continue;
            }
            if (answer->status == 204) return responder->resolve(nullptr);
            if (answer->status < 200 || answer->status > 299) {
                last_error = fmt::format("the release feed answered {}", answer->status);
                continue;
            }
            const auto release = Json::parse(answer->body, nullptr, false);
            const auto& key = config_.updater.platform_key;
            if (!release.is_object() || !release.contains("version") || !release["version"].is_string() ||
                !release.contains("platforms") || !release["platforms"].is_object() ||
                !release["platforms"].contains(key) || !release["platforms"][key].is_object()) {
                last_error = "the release feed's answer is not a release manifest for " + key;
                continue;
            }
            const auto version = release["version"].get<std::string>();
            if (compare_versions(version, config_.updater.current_version) <= 0) return responder->resolve(nullptr);
            const auto& entry = release["platforms"][key];
            const auto url = text_arg(entry, "url");
            const auto signature = text_arg(entry, "signature");
            if (!url || !signature) {
                last_error = "the release manifest has no package for " + key;
                continue;
            }
            std::int64_t rid = 0;
            {
                std::lock_guard lock(mu_);
                rid = next_rid_++;
                updates_[rid] = PendingUpdate{version, *url, *signature};
            }
            return responder->resolve(Json{{"rid", rid},
                                           {"version", version},
                                           {"currentVersion", config_.updater.current_version},
                                           {"notes", text_arg(release, "notes").value_or("")},
                                           {"pubDate", release.contains("pub_date") ? Json(release["pub_date"]) : Json(nullptr)}});
        }
        responder->reject(Json(last_error));
    });
}

void PagePlugins::updater_install(Desktop& desktop, const std::string& label, const Json& args,
                                  std::shared_ptr<InvokeResponder> responder) {
    const auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) return responder->reject(Json(invalid_args("rid", "plugin:updater|download_and_install")));
    const auto rid = it->get<std::int64_t>();
    std::optional<PendingUpdate> update;
    {
        std::lock_guard lock(mu_);
        if (const auto found = updates_.find(rid); found != updates_.end()) update = found->second;
    }
    if (!update) return responder->reject(Json("no pending update with this id"));
    auto installer = config_.installer;
    if (!installer) installer = std::make_shared<StagingInstaller>(desktop.app_data_dir() / "updates");
    auto window = desktop.window(label);
    run_in_background([this, window, rid, update = *update, installer, responder] {
        const auto event = fmt::format("updater://download/{}", rid);
        auto emit = [&](Json payload) {
            if (window) (void)window->emit(event, payload);
        };
        lumenook::common::HttpRequest request;
        request.url = update.url;
        request.timeout = std::chrono::milliseconds(600'000);
        // The page sees the download as it happens: "Started" once the head is in, then one
        // "Progress" per chunk received.
        std::string package;
        bool accepted = false;  // a 2xx answer: anything else's body is no package
        bool too_large = false;
        request.on_head = [&](const lumenook::common::HttpResponse& head) {
            accepted = head.status >= 200 && head.status <= 299;
            if (!accepted) return true;
            const auto length = head.header("Content-Length");
            emit(Json{{"event", "Started"},
                      {"data", {{"contentLength", length ? Json(std::strtoull(length->c_str(), nullptr, 10)) : Json(nullptr)}}}});
            return true;
        };
        request.on_body = [&](std::string_view chunk) {
            if (!accepted) return true;
            if (package.size() + chunk.size() > kMaxPackageBytes) {
                too_large = true;
                return false;
            }
            package.append(chunk);
            emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
            return true;
        };
        auto answer = http_->send(request);
        if (too_large) return responder->reject(Json("The update package is too large"));
        if (!answer) return responder->reject(Json("Download failed: " + answer.error().message));
        if (answer->status < 200 || answer->status > 299) {
            return responder->reject(Json(fmt::format("Download failed with status {}", answer->status)));
        }
        emit(Json{{"event", "Finished"}});
        // Installed only when the release's signature verifies with the key this build carries.
        if (auto verified = verify_minisign_base64(package, config_.updater.pubkey, update.signature); !verified) {
            return responder->reject(Json(verified.error()));
        }
        if (auto installed = installer->install(package, update.version, file_name_of_url(update.url)); !installed) {
            return responder->reject(Json("Install failed: " + installed.error()));
        }
        {
            std::lock_guard lock(mu_);
            updates_.erase(rid);
        }
        responder->resolve(nullptr);
    });
}

}  // namespace lumenook_desktop_lib::platform::plugins

#pragma once
// The application manifest: the host's build-time description of itself (identity, the `main`
// window, the security settings of every window, plugin settings). The build embeds the manifest's
// files; start-up reads them once from the program, never from disk.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "assets/embedded_assets.hpp"
#include "csp/csp.hpp"
#include "manifest/permissions.hpp"

namespace lumenook_desktop_lib::manifest {

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = false;
};

struct PackageInfo {
    std::string name;
    std::string author;
    std::string description;
};

struct ApplicationManifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    std::vector<WindowConfig> windows;
    csp::ContentSecurityPolicy csp;
    std::vector<std::string> unmodified_directives;
    nlohmann::json plugins;
};

tl::expected<ApplicationManifest, std::string> parse_manifest(std::string_view json_text, Sources sources);

// A file the build embedded beside the front end.
struct EmbeddedFile {
    std::string_view name;
    std::string_view text;
};

// What the build step generates for the program.
struct EmbeddedApplication {
    assets::AssetTables assets;
    std::string_view manifest_json;
    std::string_view scopes_json;
    std::span<const EmbeddedFile> capabilities;
    std::span<const std::uint8_t> window_icon_png;
    Sources sources = Sources::Shipped;
};

// Everything the desktop framework needs from the build, resolved once at start-up.
struct ApplicationContext {
    ApplicationManifest manifest;
    assets::EmbeddedAssets assets;
    PermissionTable permissions;
    std::span<const std::uint8_t> window_icon_png;
};

// The tables of this program's build step; defined by the generated code of programs that embed the
// front end (the desktop shell), absent from the others.
const EmbeddedApplication& embedded_application();

tl::expected<ApplicationContext, std::string> build_application_context(const EmbeddedApplication& embedded);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
tl::expected<ApplicationContext, std::string> build_application_context_on_thread(const EmbeddedApplication& embedded);

}  // namespace lumenook_desktop_lib::manifest

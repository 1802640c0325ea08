#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "manifest/manifest.hpp"
#include "support/manifest_files.hpp"

namespace manifest = lumenook_desktop_lib::manifest;
namespace csp = lumenook_desktop_lib::csp;
namespace fs = std::filesystem;

namespace {

const fs::path manifest_dir = lumenook_desktop_lib::test_support::kManifestDir;
using lumenook_desktop_lib::test_support::read_text;

manifest::ApplicationManifest load(manifest::Sources sources) { return lumenook_desktop_lib::test_support::load_manifest(sources); }
manifest::PermissionTable table(manifest::Sources sources) {
    return lumenook_desktop_lib::test_support::load_permission_table(sources);
}

std::vector<std::size_t> source_counts(const csp::ContentSecurityPolicy& policy) {
    std::vector<std::size_t> counts;
    for (const auto& d : policy) counts.push_back(d.sources.size());
    return counts;
}

}  // namespace

TEST(ApplicationManifest, IdentityAndMainWindow) {
    const auto m = load(manifest::Sources::Shipped);
    EXPECT_EQ(m.product_name, "Lumenook Desktop");
    EXPECT_EQ(m.version, "0.27.39");
    EXPECT_EQ(m.identifier, "com.lumenook.desktop");
    EXPECT_EQ(m.package.name, "lumenook-desktop");
    EXPECT_EQ(m.package.description.size(), 64u);
    ASSERT_EQ(m.windows.size(), 1u);
    const auto& main = m.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Lumenook Desktop");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 720));
    EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(std::optional(640), std::optional(600)));
    EXPECT_FALSE(main.drag_drop_enabled);
    EXPECT_EQ(m.unmodified_directives, std::vector<std::string>{"style-src"});
    EXPECT_EQ(m.plugins["shell"]["open"], false);
}

TEST(ApplicationManifest, TheLocalBackEndIsOnlyInDevelopmentPolicies) {
    const auto shipped = load(manifest::Sources::Shipped);
    const auto development = load(manifest::Sources::WithDevelopment);
    EXPECT_EQ(source_counts(shipped.csp), (std::vector<std::size_t>{3, 5, 22, 6, 21, 5, 2, 4}));
    EXPECT_EQ(source_counts(development.csp), (std::vector<std::size_t>{3, 5, 24, 6, 21, 5, 2, 4}));
    const auto shipped_text = csp::policy_text(shipped.csp);
    const auto development_text = csp::policy_text(development.csp);
    // Sockets go to the back end only, not to any host.
    EXPECT_EQ(shipped_text.find(" ws: "), std::string::npos);
    EXPECT_NE(shipped_text.find(" wss://api.lumenook.com wss://api.lumenook.app;"), std::string::npos);
    EXPECT_NE(development_text.find(" ws://localhost:8000 wss://api.lumenook.com"), std::string::npos);
    EXPECT_EQ(shipped_text.find("localhost:8000"), std::string::npos);
    EXPECT_NE(development_text.find("http://ipc.localhost http://localhost:8000 https://api."), std::string::npos);
    EXPECT_TRUE(shipped_text.starts_with("default-src 'self' ipc: http://ipc.localhost; script-src 'self' "));
    EXPECT_TRUE(shipped_text.ends_with("; style-src 'self' 'unsafe-inline'; font-src 'self' data: "
                                       "https://js.chatsvc-cdn.example https://fonts.chatsvc.example"));

    const auto shipped_table = table(manifest::Sources::Shipped);
    const auto development_table = table(manifest::Sources::WithDevelopment);
    ASSERT_EQ(shipped_table.scopes.size(), 10u);
    EXPECT_EQ(shipped_table.scopes.at(6).allow.size(), 6u);
    EXPECT_EQ(development_table.scopes.at(6).allow.size(), 7u);
    EXPECT_EQ(development_table.scopes.at(6).allow.front(), (nlohmann::json{{"url", "http://localhost:8000/*"}}));
}

TEST(WindowPermissions, EachWindowGetsItsSets) {
    const auto t = table(manifest::Sources::Shipped);
    EXPECT_EQ(t.allowed.size(), 133u);
    EXPECT_TRUE(t.denied.empty());
    for (const auto& [label, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"main", 131}, {"run-overlay", 7}, {"document-drop", 50}, {"sidecar-log-viewer", 1}, {"other", 0}}) {
        std::size_t allowed = 0;
        for (const auto& [key, grants] : t.allowed) allowed += manifest::check_plugin_call(t, key, label).has_value();
        EXPECT_EQ(allowed, count) << label;
    }
}

TEST(WindowPermissions, CallsAreCheckedByTheCallingWindowsLabel) {
    const auto t = table(manifest::Sources::Shipped);
    struct Case {
        std::string label;
        std::string key;
        bool allowed;
        std::size_t scopes;
    };
    const std::vector<Case> cases = {
        {"main", "plugin:fs|read_file", true, 1},
        {"run-overlay", "plugin:http|fetch", false, 0},
        {"run-overlay", "plugin:fs|read_file", false, 0},
        {"run-overlay", "plugin:event|listen", true, 0},
        {"run-overlay", "plugin:window|start_dragging", true, 0},
        {"document-drop", "plugin:fs|read_file", false, 0},
        {"document-drop", "plugin:http|fetch", false, 0},
        {"document-drop", "plugin:window|start_dragging", true, 0},
        {"document-drop", "plugin:notification|notify", true, 0},
        {"sidecar-log-viewer", "plugin:window|set_theme", true, 0},
        {"sidecar-log-viewer", "plugin:event|listen", false, 0},
        {"run-overlay", "plugin:window|start_resize_dragging", true, 0},
        {"main", "plugin:window|start_resize_dragging", false, 0},
        {"main", "plugin:shell|execute", true, 0},
        {"main", "plugin:nothing|here", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.key);
        const auto checked = manifest::check_plugin_call(t, c.key, c.label);
        ASSERT_EQ(checked.has_value(), c.allowed);
        if (checked) EXPECT_EQ(checked->size(), c.scopes);
        else EXPECT_EQ(checked.error(), c.key + " not allowed by ACL");
    }
    EXPECT_TRUE(manifest::is_plugin_command("plugin:fs|read_file"));
    EXPECT_FALSE(manifest::is_plugin_command("get_run_status"));
}

TEST(WindowPermissions, FileScopesFollowTheirCommands) {
    const auto t = table(manifest::Sources::Shipped);
    const auto write = manifest::check_plugin_call(t, "plugin:fs|write_file", "main");
    const auto open = manifest::check_plugin_call(t, "plugin:fs|open", "main");
    const auto read = manifest::check_plugin_call(t, "plugin:fs|read_dir", "main");
    ASSERT_TRUE(write && open && read);
    EXPECT_EQ(write->front(), open->front());
    EXPECT_EQ(write->front()->allow, (std::vector<nlohmann::json>{{{"path", "$HOME/**"}}}));
    ASSERT_EQ(read->front()->allow.size(), 4u);
    EXPECT_EQ(read->front()->allow[2], (nlohmann::json{{"path", "\\\\?\\C:\\Drake25\\**"}}));
}

#include "manifest/manifest.hpp"

#include <optional>

#include <utility>

#include "common/json.hpp"
#include "common/thread_stack.hpp"

namespace lumenook_desktop_lib::manifest {

namespace {

using nlohmann::json;

std::optional<int> optional_int(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

tl::expected<WindowConfig, std::string> parse_window(const json& w) {
    if (!w.is_object() || !w.value("label", json()).is_string()) {
        return tl::unexpected(std::string("every window has a label"));
    }
    WindowConfig config;
    config.label = w["label"].get<std::string>();
    config.url = w.value("url", std::string("index.html"));
    config.title = w.value("title", std::string());
    config.width = w.value("width", 800);
    config.height = w.value("height", 600);
    config.min_width = optional_int(w, "minWidth");
    config.min_height = optional_int(w, "minHeight");
    config.visible = w.value("visible", true);
    config.focus = w.value("focus", true);
    config.resizable = w.value("resizable", true);
    config.decorations = w.value("decorations", true);
    config.always_on_top = w.value("alwaysOnTop", false);
    config.skip_taskbar = w.value("skipTaskbar", false);
    config.drag_drop_enabled = w.value("dragDropEnabled", false);
    return config;
}

tl::expected<csp::ContentSecurityPolicy, std::string> parse_policy(const json& directives, Sources sources) {
    if (!directives.is_array()) return tl::unexpected(std::string("the policy must be a list of directives"));
    csp::ContentSecurityPolicy policy;
    for (const auto& directive : directives) {
        if (!directive.is_array() || directive.empty() || !directive[0].is_string()) {
            return tl::unexpected(std::string("every directive is a list starting with its name"));
        }
        csp::CspDirective parsed{directive[0].get<std::string>(), {}};
        const auto sources_json = json(std::vector<json>(directive.begin() + 1, directive.end()));
        for (const auto& source : entries_for(sources_json, sources)) {
            if (!source.is_string()) return tl::unexpected("a source of " + parsed.name + " is not a text");
            parsed.sources.push_back(source.get<std::string>());
        }
        policy.push_back(std::move(parsed));
    }
    return policy;
}

}  // namespace

tl::expected<ApplicationManifest, std::string> parse_manifest(std::string_view json_text, Sources sources) {
    const auto parsed = lumenook::common::parse_json(json_text, {.refuse_duplicate_keys = true});
    if (!parsed || !parsed->is_object()) return tl::unexpected(std::string("the manifest is not a JSON object"));
    const json& m = *parsed;
    try {
        ApplicationManifest manifest;
        manifest.product_name = m.at("productName").get<std::string>();
        manifest.version = m.at("version").get<std::string>();
        manifest.identifier = m.at("identifier").get<std::string>();
        const auto& package = m.at("package");
        manifest.package = {package.at("name").get<std::string>(), package.at("author").get<std::string>(),
                            package.at("description").get<std::string>()};
        for (const auto& w : m.at("windows")) {
            auto window = parse_window(w);
            if (!window) return tl::unexpected(window.error());
            manifest.windows.push_back(std::move(*window));
        }
        const auto& security = m.at("security");
        auto policy = parse_policy(security.at("csp"), sources);
        if (!policy) return tl::unexpected(policy.error());
        manifest.csp = std::move(*policy);
        manifest.unmodified_directives = security.value("unmodifiedDirectives", std::vector<std::string>{});
        manifest.plugins = m.value("plugins", json::object());
        return manifest;
    } catch (const json::exception& e) {
        return tl::unexpected(std::string("the manifest is incomplete: ") + e.what());
    }
}

tl::expected<ApplicationContext, std::string> build_application_context(const EmbeddedApplication& embedded) {
    auto manifest = parse_manifest(embedded.manifest_json, embedded.sources);
    if (!manifest) return tl::unexpected(manifest.error());
    std::vector<PermissionSetFile> sets;
    for (const auto& file : embedded.capabilities) sets.push_back({file.name, file.text});
    auto permissions = resolve_permission_table(sets, embedded.scopes_json, embedded.sources);
    if (!permissions) return tl::unexpected(permissions.error());
    return ApplicationContext{std::move(*manifest), assets::EmbeddedAssets(embedded.assets), std::move(*permissions),
                              embedded.window_icon_png};
}

tl::expected<ApplicationContext, std::string> build_application_context_on_thread(const EmbeddedApplication& embedded) {
    constexpr std::size_t stack_size = 8 * 1024 * 1024;
    std::optional<tl::expected<ApplicationContext, std::string>> result;
    if (!lumenook::common::run_on_thread_with_stack(stack_size, [&] { result = build_application_context(embedded); })) {
        return tl::unexpected(std::string("could not start the thread that builds the context"));
    }
    return std::move(*result);
}

}  // namespace lumenook_desktop_lib::manifest

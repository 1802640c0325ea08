#include "manifest/permissions.hpp"

#include <algorithm>

#include "common/json.hpp"

namespace lumenook_desktop_lib::manifest {

std::vector<nlohmann::json> entries_for(const nlohmann::json& list, Sources sources) {
    std::vector<nlohmann::json> out;
    if (!list.is_array()) return out;
    for (const auto& entry : list) {
        if (entry.is_object() && entry.size() == 1 && entry.contains("development")) {
            if (sources == Sources::WithDevelopment) out.push_back(entry["development"]);
        } else {
            out.push_back(entry);
        }
    }
    return out;
}

namespace {

tl::expected<std::vector<std::string>, std::string> text_list(const nlohmann::json& value, std::string_view what) {
    if (!value.is_array()) return tl::unexpected(std::string(what) + " must be a list of texts");
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return tl::unexpected(std::string(what) + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

tl::expected<PermissionTable, std::string> resolve_permission_table(std::span<const PermissionSetFile> sets,
                                                                    std::string_view scopes_json, Sources sources) {
    const auto scopes = lumenook::common::parse_json(scopes_json, {.refuse_duplicate_keys = true});
    if (!scopes || !scopes->is_object()) return tl::unexpected(std::string("the scope lists are not a JSON object"));
    PermissionTable table;
    int next_scope = 1;
    for (const auto& file : sets) {
        const auto set = lumenook::common::parse_json(file.text, {.refuse_duplicate_keys = true});
        const auto context = "permission set " + std::string(file.name);
        if (!set || !set->is_object()) return tl::unexpected(context + " is not a JSON object");
        auto windows = text_list(set->value("windows", nlohmann::json()), context + ": windows");
        if (!windows) return tl::unexpected(windows.error());
        const auto& permissions = set->value("permissions", nlohmann::json());
        if (!permissions.is_array()) return tl::unexpected(context + ": permissions must be a list");
        for (const auto& permission : permissions) {
            if (!permission.is_object() || !permission.value("plugin", nlohmann::json()).is_string()) {
                return tl::unexpected(context + ": every permission names its plugin");
            }
            auto commands = text_list(permission.value("commands", nlohmann::json()), context + ": commands");
            if (!commands) return tl::unexpected(commands.error());
            GrantEntry grant{*windows, std::nullopt};
            if (permission.contains("scope")) {
                const auto& name = permission["scope"];
                if (!name.is_string() || !scopes->contains(name.get<std::string>())) {
                    return tl::unexpected(context + ": unknown scope " + name.dump());
                }
                grant.scope = next_scope;
                table.scopes[next_scope++] = CommandScope{entries_for((*scopes)[name.get<std::string>()], sources), {}};
            }
            const auto plugin = permission["plugin"].get<std::string>();
            for (const auto& command : *commands) {
                table.allowed["plugin:" + plugin + "|" + command].push_back(grant);
            }
        }
    }
    return table;
}

bool is_plugin_command(std::string_view key) { return key.starts_with("plugin:"); }

namespace {

bool grants_window(const GrantEntry& grant, std::string_view label) {
    return std::find(grant.windows.begin(), grant.windows.end(), label) != grant.windows.end();
}

}  // namespace

tl::expected<std::vector<const CommandScope*>, std::string> check_plugin_call(const PermissionTable& table,
                                                                             std::string_view key,
                                                                             std::string_view label) {
    const std::string refused = std::string(key) + " not allowed by ACL";
    if (const auto denied = table.denied.find(std::string(key)); denied != table.denied.end()) {
        for (const auto& grant : denied->second) {
            if (grants_window(grant, label)) return tl::unexpected(refused);
        }
    }
    const auto allowed = table.allowed.find(std::string(key));
    if (allowed == table.allowed.end()) return tl::unexpected(refused);
    std::vector<const CommandScope*> scopes;
    bool granted = false;
    for (const auto& grant : allowed->second) {
        if (!grants_window(grant, label)) continue;
        granted = true;
        if (grant.scope) scopes.push_back(&table.scopes.at(*grant.scope));
    }
    if (!granted) return tl::unexpected(refused);
    return scopes;
}

}  // namespace lumenook_desktop_lib::manifest

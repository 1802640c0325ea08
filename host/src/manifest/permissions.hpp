#pragma once
// The table of framework plugin commands each window may call, resolved from the host's permission
// sets. The host's own commands are not gated by it; only keys "plugin:<plugin>|<command>" are.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::manifest {

// Whether the entries marked for development (the local back end) are part of the policy and the
// permission scopes. Shipped builds leave them out; a development build setting adds them.
enum class Sources { Shipped, WithDevelopment };

// The list's entries, each {"development": value} replaced by its value or dropped.
std::vector<nlohmann::json> entries_for(const nlohmann::json& list, Sources sources);

struct GrantEntry {
    std::vector<std::string> windows;
    std::optional<int> scope;  // a key of PermissionTable::scopes
};

struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct PermissionTable {
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
    std::map<int, CommandScope> scopes;
};

struct PermissionSetFile {
    std::string_view name;
    std::string_view text;
};

// Resolves permission sets (each {"windows": [...], "permissions": [{"plugin", "commands", "scope"?}]})
// against the named scope lists. Scopes are numbered from 1 in the order their entries appear, sets
// taken in the order given.
tl::expected<PermissionTable, std::string> resolve_permission_table(std::span<const PermissionSetFile> sets,
                                                                    std::string_view scopes_json, Sources sources);

// True for the keys this table governs.
bool is_plugin_command(std::string_view key);

// Checks a plugin call from the window `label`: the scopes of the matching grants, or the refusal text
// ("<key> not allowed by ACL").
tl::expected<std::vector<const CommandScope*>, std::string> check_plugin_call(const PermissionTable& table,
                                                                             std::string_view key,
                                                                             std::string_view label);

}  // namespace lumenook_desktop_lib::manifest

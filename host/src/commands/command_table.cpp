#include "commands/command_table.hpp"

#include <cstdlib>
#include <cstdio>

namespace lumenook_desktop_lib::commands {

std::string describe_unexpected(const Json& value) { return lumenook::common::describe_json_value(value); }

std::string invalid_type(const Json& value, std::string_view expected) {
    return lumenook::common::json_invalid_type(value, expected);
}

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_message(std::string_view key, std::string_view command) {
    return invalid_args_message(key, command, fmt::format("command {} missing required key {}", command, key));
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, _] : entries_) out.push_back(name);
    return out;
}

void CommandTable::add_entry(CommandEntry entry) {
    if (entries_.count(entry.name)) {
        std::fprintf(stderr, "command %s registered twice\n", entry.name.c_str());
        std::abort();
    }
    std::string name = entry.name;
    entries_.emplace(std::move(name), std::move(entry));
}

}  // namespace lumenook_desktop_lib::commands

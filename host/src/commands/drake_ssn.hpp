#pragma once
// `desktop_drake_documents_client_ssn`: the SSN or EIN the last completed cabinet scan found for a
// client's match key (exact text), as "123-45-6789", or null. Never an error; never logged.
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::commands::drake_ssn {

// The identifier text for `match_key`, read under the index's shared lock.
std::optional<std::string> client_identifier(const AppState& state, const std::string& match_key);

void register_drake_ssn_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::drake_ssn

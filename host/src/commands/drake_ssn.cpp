#include "commands/drake_ssn.hpp"

namespace lumenook_desktop_lib::commands::drake_ssn {

std::optional<std::string> client_identifier(const AppState& state, const std::string& match_key) {
    const auto number = state.drake_ssn_index->read([&](const auto& index) -> std::optional<std::uint32_t> {
        auto it = index.find(match_key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    });
    if (!number) return std::nullopt;
    return lumenook_desktop_lib::drake_documents::format_drake_identifier(*number);
}

void register_drake_ssn_commands(CommandTable& table) {
    table.add(
        "desktop_drake_documents_client_ssn", Execution::Async,
        [](CommandContext& ctx, std::string match_key) -> CommandResult {
            const auto ssn = client_identifier(ctx.app.state<AppState>(), match_key);
            return ok(Json{{"ssn", ssn ? Json(*ssn) : Json(nullptr)}});
        },
        required<std::string>("matchKey"));
}

}  // namespace lumenook_desktop_lib::commands::drake_ssn

#pragma once
// The Drake Documents and Drake Portals commands of the run family: `desktop_drake_portals_sign_in`,
// `desktop_drake_documents_close`, `desktop_drake_portals_accounts` and `desktop_drake_portals_sync`.
// Each makes sure the sidecar runs, sends one authorised request to its /documents route with a time
// limit 15 s (30 s for the account list) above the sidecar's own budget, and answers the sidecar's
// result re-keyed in camelCase, or the command error object. The account list and the sync bring the
// main window back to the front whatever their outcome.
//
// The commands keep no state and take no host-side Drake-operation slot: the sidecar's hold allows one
// Drake operation at a time and its refusal (409) answers kind "SidecarBusy". A record with `success`
// false is an answer, not a failure. Bodies run as tasks of the shared runtime and may overlap. No log
// line carries a match key or anything of a portal account. Log target
// "lumenook_desktop_lib::commands::runs".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "commands/command_table.hpp"

namespace lumenook_desktop_lib::commands::runs {

// One row of the firm's portal account list; every field is required in a reply.
struct PortalAccount {
    std::string name;
    std::string username;
    std::int64_t folder_size_kb = 0;
    std::string email;
    bool accessed = false;
    friend bool operator==(const PortalAccount&, const PortalAccount&) = default;
};

struct DrakePortalsSignInResult {
    bool success = false;
    bool sign_in_visible = false;
    std::string message;
};

struct DrakeDocumentsCloseResult {
    bool success = false;
    bool was_open = false;
    std::string message;
};

struct DrakePortalsAccountsResult {
    bool success = false;
    std::vector<PortalAccount> accounts;
    bool portals_signed_out = false;
    std::string cabinet = "unknown";
    std::optional<std::string> archive_root;
    bool cabinet_mismatch = false;
    std::string message;
};

// What one folder under "Documents to Preparer" yielded.
struct DrakePortalsFolderCopy {
    std::vector<std::string> path;
    std::string reason;
    bool in_scope = false;
    std::int64_t copied = 0;
    std::int64_t skipped_already_present = 0;
    std::string error;
};

// The sidecar's sync result without its `skipped_already_present` and `remaining`: the page learns of
// those through `message` and the per-folder counts.
struct DrakePortalsSyncResult {
    bool success = false;
    std::vector<std::string> file_paths;
    std::optional<PortalAccount> attached_account;
    bool requires_manual_attach = false;
    bool portals_signed_out = false;
    std::vector<DrakePortalsFolderCopy> folders_visited;
    std::vector<std::string> collisions;
    std::string cabinet = "unknown";
    bool cabinet_mismatch = false;
    std::string message;
};

// The arguments of `desktop_drake_portals_sync`; each goes into the body unchanged.
struct DrakePortalsSyncRequest {
    std::string match_key;
    std::optional<std::string> portal_name;
    std::optional<std::string> portal_last_four;
    bool restart_documents = false;
    std::optional<std::uint16_t> tax_year;
    std::vector<std::vector<std::string>> extra_folder_paths;
    std::vector<std::string> archive_path;
};

// The body of /documents/sync: "platform" and the seven snake_case keys, every key present.
Json documents_sync_body(const DrakePortalsSyncRequest& request);

// Reading a sidecar reply body: every field under its camelCase or snake_case key, unknown keys
// ignored, a required field missing or a whole number that is not a signed 64-bit integer refusing
// the whole reply (the text says why).
tl::expected<DrakePortalsSignInResult, std::string> decode_portals_sign_in_result(std::string_view body);
tl::expected<DrakeDocumentsCloseResult, std::string> decode_documents_close_result(std::string_view body);
tl::expected<DrakePortalsAccountsResult, std::string> decode_portals_accounts_result(std::string_view body);
tl::expected<DrakePortalsSyncResult, std::string> decode_portals_sync_result(std::string_view body);

// The records with their camelCase keys, in the page's order.
Json to_json(const PortalAccount& account);
Json to_json(const DrakePortalsSignInResult& result);
Json to_json(const DrakeDocumentsCloseResult& result);
Json to_json(const DrakePortalsAccountsResult& result);
Json to_json(const DrakePortalsSyncResult& result);

// The four commands (registered by register_runs_commands).
void register_drake_documents_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::runs

#include "commands/runs_documents.hpp"

#include <array>
#include <chrono>
#include <span>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>

#include "commands/overlay.hpp"
#include "commands/runs.hpp"
#include "commands/runs_shared.hpp"
#include "commands/sidecar.hpp"
#include "logging/logging.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::commands::runs {
namespace {

using namespace std::chrono_literals;
namespace common = lumenook::common;
using common::RecordField;

// What tells the four operations apart: the route, the host's time limit (above the sidecar's own
// budget, so that the sidecar's time-out result arrives first), and the texts of a failure.
struct Operation {
    std::string_view route;
    std::chrono::seconds limit;
    std::string_view failure_context;
    std::string_view timeout_message;  // {} takes the limit in seconds
};

constexpr Operation kSignIn{"/documents/portals/sign-in", 60s, "Opening Drake Documents failed",
                            "Opening Drake Documents timed out after {} seconds"};
constexpr Operation kClose{"/documents/close", 45s, "Closing Drake Documents failed",
                           "Closing Drake Documents timed out after {} seconds"};
constexpr Operation kAccounts{"/documents/accounts/list", 120s, "Reading the Drake Portals client list failed",
                              "Reading the Drake Portals client list timed out after {} seconds"};
constexpr Operation kSync{"/documents/sync", 300s, "Drake Portals sync failed", "Drake Portals sync timed out after {} seconds"};

const Json kPlatformOnly = Json{{"platform", "drake_documents"}};

// ---- reading replies ------------------------------------------------------------------------------

using Fields = std::vector<const Json*>;

template <std::size_t N>
tl::expected<Fields, std::string> locate(const Json& value, std::string_view name, const std::array<RecordField, N>& fields) {
    return common::locate_record_fields(value, name, std::span<const RecordField>(fields));
}

tl::expected<std::int64_t, std::string> whole(const Json& v) { return common::read_json_integer<std::int64_t>(v); }

// A JSON list read element by element with `read`.
template <class Read>
auto list_of(Read read) {
    using T = typename decltype(read(std::declval<const Json&>()))::value_type;
    return [read](const Json& v) -> tl::expected<std::vector<T>, std::string> {
        if (!v.is_array()) return tl::unexpected(common::json_invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& element : v) {
            LUMENOOK_ASSIGN_OR_RETURN(auto item, read(element));
            out.push_back(std::move(item));
        }
        return out;
    };
}

// An optional field: absent or null gives `fallback`.
template <class Read, class T>
auto optional_or(const Json* value, std::string_view field, Read read, T fallback)
    -> tl::expected<typename decltype(read(*value))::value_type, std::string> {
    LUMENOOK_ASSIGN_OR_RETURN(auto found, common::read_optional_field(value, field, read));
    if (!found) return fallback;
    return std::move(*found);
}

tl::expected<PortalAccount, std::string> read_account(const Json& v) {
    static constexpr std::array<RecordField, 5> kFields{
        {{"name"}, {"username"}, {"folderSizeKb", "folder_size_kb"}, {"email"}, {"accessed"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct PortalAccount", kFields));
    PortalAccount out;
    LUMENOOK_ASSIGN_OR_RETURN(out.name, common::read_required_field(f[0], "name", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.username, common::read_required_field(f[1], "username", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.folder_size_kb, common::read_required_field(f[2], "folderSizeKb", whole));
    LUMENOOK_ASSIGN_OR_RETURN(out.email, common::read_required_field(f[3], "email", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.accessed, common::read_required_field(f[4], "accessed", flag));
    return out;
}

tl::expected<DrakePortalsFolderCopy, std::string> read_folder_copy(const Json& v) {
    static constexpr std::array<RecordField, 6> kFields{{{"path"},
                                                         {"reason"},
                                                         {"inScope", "in_scope"},
                                                         {"copied"},
                                                         {"skippedAlreadyPresent", "skipped_already_present"},
                                                         {"error"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct DrakePortalsFolderCopy", kFields));
    DrakePortalsFolderCopy out;
    LUMENOOK_ASSIGN_OR_RETURN(out.path, optional_or(f[0], "path", list_of(text), std::vector<std::string>{}));
    LUMENOOK_ASSIGN_OR_RETURN(out.reason, common::read_required_field(f[1], "reason", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.in_scope, optional_or(f[2], "inScope", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.copied, optional_or(f[3], "copied", whole, std::int64_t{0}));
    LUMENOOK_ASSIGN_OR_RETURN(out.skipped_already_present, optional_or(f[4], "skippedAlreadyPresent", whole, std::int64_t{0}));
    LUMENOOK_ASSIGN_OR_RETURN(out.error, optional_or(f[5], "error", text, std::string()));
    return out;
}

tl::expected<Json, std::string> parse_reply(std::string_view body) {
    auto parsed = common::parse_json(body);
    if (!parsed) return tl::unexpected(parsed.error().message);
    return std::move(*parsed);
}

// ---- the shared sequence --------------------------------------------------------------------------

// Ensures the sidecar, sends `body` to the operation's route and reads a 2xx reply with `decode`.
template <class Decode>
auto ask_sidecar(AppHandle& app, const Operation& op, const Json& body, Decode decode)
    -> AppResult<typename decltype(decode(std::string_view()))::value_type> {
    auto& state = app.state<AppState>();
    auto ready = sidecar::ensure_sidecar_ready(app, state);
    if (!ready) return tl::unexpected(ready.error());
    const auto endpoint = sidecar::ready_sidecar_endpoint(state, ready->first, ready->second);
    auto reply = send_sidecar(app, endpoint, "POST", op.route, body, op.limit);
    if (!reply) {
        if (reply.error().kind == common::HttpErrorKind::Timeout)
            return tl::unexpected(AppError::sidecar(fmt::format(fmt::runtime(op.timeout_message), op.limit.count())));
        return tl::unexpected(AppError::sidecar(fmt::format("Sidecar not reachable: {}", reply.error().message)));
    }
    if (reply->status < 200 || reply->status > 299)
        return tl::unexpected(error::sidecar_response_error(op.failure_context, reply->status, reply->body));
    auto decoded = decode(reply->body);
    if (!decoded) return tl::unexpected(AppError::sidecar(decoded.error()));
    return std::move(*decoded);
}

// Answers the record or the error, after the operation's log line.
template <class Result, class Fields>
CommandResult answer(std::string_view command, const AppResult<Result>& result, Fields success_fields) {
    if (!result) {
        log.warn({{"error", result.error().display()}}, "{} failed", command);
        return fail(result.error());
    }
    log.info(success_fields(*result), "{}", command);
    return ok(to_json(*result));
}

Json account_list(const std::vector<PortalAccount>& accounts) {
    Json out = Json::array();
    for (const auto& a : accounts) out.push_back(to_json(a));
    return out;
}

}  // namespace

// ---- bodies and records ---------------------------------------------------------------------------

Json documents_sync_body(const DrakePortalsSyncRequest& r) {
    const auto or_null = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
    Json out = Json::object();
    out["platform"] = "drake_documents";
    out["match_key"] = r.match_key;
    out["portal_name"] = or_null(r.portal_name);
    out["portal_last_four"] = or_null(r.portal_last_four);
    out["restart_documents"] = r.restart_documents;
    out["tax_year"] = or_null(r.tax_year);
    out["extra_folder_paths"] = Json(r.extra_folder_paths);
    out["archive_path"] = Json(r.archive_path);
    return out;
}

tl::expected<DrakePortalsSignInResult, std::string> decode_portals_sign_in_result(std::string_view body) {
    static constexpr std::array<RecordField, 3> kFields{{{"success"}, {"signInVisible", "sign_in_visible"}, {"message"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto v, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct DrakePortalsSignInResult", kFields));
    DrakePortalsSignInResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.sign_in_visible, optional_or(f[1], "signInVisible", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[2], "message", text));
    return out;
}

tl::expected<DrakeDocumentsCloseResult, std::string> decode_documents_close_result(std::string_view body) {
    static constexpr std::array<RecordField, 3> kFields{{{"success"}, {"wasOpen", "was_open"}, {"message"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto v, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct DrakeDocumentsCloseResult", kFields));
    DrakeDocumentsCloseResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.was_open, optional_or(f[1], "wasOpen", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[2], "message", text));
    return out;
}

tl::expected<DrakePortalsAccountsResult, std::string> decode_portals_accounts_result(std::string_view body) {
    static constexpr std::array<RecordField, 7> kFields{{{"success"},
                                                         {"accounts"},
                                                         {"portalsSignedOut", "portals_signed_out"},
                                                         {"cabinet"},
                                                         {"archiveRoot", "archive_root"},
                                                         {"cabinetMismatch", "cabinet_mismatch"},
                                                         {"message"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto v, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct DrakePortalsAccountsResult", kFields));
    DrakePortalsAccountsResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.accounts, common::read_required_field(f[1], "accounts", list_of(read_account)));
    LUMENOOK_ASSIGN_OR_RETURN(out.portals_signed_out, optional_or(f[2], "portalsSignedOut", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.cabinet, optional_or(f[3], "cabinet", text, std::string("unknown")));
    LUMENOOK_ASSIGN_OR_RETURN(out.archive_root, common::read_optional_field(f[4], "archiveRoot", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.cabinet_mismatch, optional_or(f[5], "cabinetMismatch", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[6], "message", text));
    return out;
}

tl::expected<DrakePortalsSyncResult, std::string> decode_portals_sync_result(std::string_view body) {
    static constexpr std::array<RecordField, 10> kFields{{{"success"},
                                                          {"filePaths", "file_paths"},
                                                          {"attachedAccount", "attached_account"},
                                                          {"requiresManualAttach", "requires_manual_attach"},
                                                          {"portalsSignedOut", "portals_signed_out"},
                                                          {"foldersVisited", "folders_visited"},
                                                          {"collisions"},
                                                          {"cabinet"},
                                                          {"cabinetMismatch", "cabinet_mismatch"},
                                                          {"message"}}};
    LUMENOOK_ASSIGN_OR_RETURN(const auto v, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(const auto f, locate(v, "struct DrakePortalsSyncResult", kFields));
    DrakePortalsSyncResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.file_paths, common::read_required_field(f[1], "filePaths", list_of(text)));
    LUMENOOK_ASSIGN_OR_RETURN(out.attached_account, common::read_optional_field(f[2], "attachedAccount", read_account));
    LUMENOOK_ASSIGN_OR_RETURN(out.requires_manual_attach, optional_or(f[3], "requiresManualAttach", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.portals_signed_out, optional_or(f[4], "portalsSignedOut", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.folders_visited,
                              optional_or(f[5], "foldersVisited", list_of(read_folder_copy), std::vector<DrakePortalsFolderCopy>{}));
    LUMENOOK_ASSIGN_OR_RETURN(out.collisions, optional_or(f[6], "collisions", list_of(text), std::vector<std::string>{}));
    LUMENOOK_ASSIGN_OR_RETURN(out.cabinet, optional_or(f[7], "cabinet", text, std::string("unknown")));
    LUMENOOK_ASSIGN_OR_RETURN(out.cabinet_mismatch, optional_or(f[8], "cabinetMismatch", flag, false));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[9], "message", text));
    return out;
}

Json to_json(const PortalAccount& a) {
    Json out = Json::object();
    out["name"] = a.name;
    out["username"] = a.username;
    out["folderSizeKb"] = a.folder_size_kb;
    out["email"] = a.email;
    out["accessed"] = a.accessed;
    return out;
}

Json to_json(const DrakePortalsSignInResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["signInVisible"] = r.sign_in_visible;
    out["message"] = r.message;
    return out;
}

Json to_json(const DrakeDocumentsCloseResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["wasOpen"] = r.was_open;
    out["message"] = r.message;
    return out;
}

Json to_json(const DrakePortalsAccountsResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["accounts"] = account_list(r.accounts);
    out["portalsSignedOut"] = r.portals_signed_out;
    out["cabinet"] = r.cabinet;
    out["archiveRoot"] = r.archive_root ? Json(*r.archive_root) : Json(nullptr);
    out["cabinetMismatch"] = r.cabinet_mismatch;
    out["message"] = r.message;
    return out;
}

Json to_json(const DrakePortalsSyncResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["filePaths"] = Json(r.file_paths);
    out["attachedAccount"] = r.attached_account ? to_json(*r.attached_account) : Json(nullptr);
    out["requiresManualAttach"] = r.requires_manual_attach;
    out["portalsSignedOut"] = r.portals_signed_out;
    Json folders = Json::array();
    for (const auto& f : r.folders_visited) {
        Json folder = Json::object();
        folder["path"] = Json(f.path);
        folder["reason"] = f.reason;
        folder["inScope"] = f.in_scope;
        folder["copied"] = f.copied;
        folder["skippedAlreadyPresent"] = f.skipped_already_present;
        folder["error"] = f.error;
        folders.push_back(std::move(folder));
    }
    out["foldersVisited"] = std::move(folders);
    out["collisions"] = Json(r.collisions);
    out["cabinet"] = r.cabinet;
    out["cabinetMismatch"] = r.cabinet_mismatch;
    out["message"] = r.message;
    return out;
}

void register_drake_documents_commands(CommandTable& table) {
    table.add("desktop_drake_portals_sign_in", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto result = ask_sidecar(ctx.app, kSignIn, kPlatformOnly, decode_portals_sign_in_result);
        return answer("desktop_drake_portals_sign_in", result, [](const DrakePortalsSignInResult& r) {
            return logging::Fields{{"success", r.success}, {"sign_in_visible", r.sign_in_visible}};
        });
    });
    table.add("desktop_drake_documents_close", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto result = ask_sidecar(ctx.app, kClose, kPlatformOnly, decode_documents_close_result);
        return answer("desktop_drake_documents_close", result, [](const DrakeDocumentsCloseResult& r) {
            return logging::Fields{{"success", r.success}, {"was_open", r.was_open}};
        });
    });
    table.add("desktop_drake_portals_accounts", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto result = ask_sidecar(ctx.app, kAccounts, kPlatformOnly, decode_portals_accounts_result);
        // The number of accounts only, never what they hold.
        auto answered = answer("desktop_drake_portals_accounts", result, [](const DrakePortalsAccountsResult& r) {
            return logging::Fields{{"accounts", r.accounts.size()}, {"success", r.success}, {"signed_out", r.portals_signed_out}};
        });
        overlay::focus_main_window(ctx.app);
        return answered;
    });
    table.add(
        "desktop_drake_portals_sync", Execution::Async,
        [](CommandContext& ctx, std::string match_key, std::optional<std::string> portal_name,
           std::optional<std::string> portal_last_four, std::optional<bool> restart_documents, std::optional<std::uint16_t> tax_year,
           std::optional<std::vector<std::vector<std::string>>> extra_folder_paths,
           std::optional<std::vector<std::string>> archive_path) -> CommandResult {
            const DrakePortalsSyncRequest request{std::move(match_key),
                                                  std::move(portal_name),
                                                  std::move(portal_last_four),
                                                  restart_documents.value_or(false),
                                                  tax_year,
                                                  std::move(extra_folder_paths).value_or(std::vector<std::vector<std::string>>{}),
                                                  std::move(archive_path).value_or(std::vector<std::string>{})};
            // The sync writes no line of its own: the sidecar's lines say what it did.
            const auto result = ask_sidecar(ctx.app, kSync, documents_sync_body(request), decode_portals_sync_result);
            overlay::focus_main_window(ctx.app);
            if (!result) return fail(result.error());
            return ok(to_json(*result));
        },
        required<std::string>("matchKey"), optional<std::string>("portalName"), optional<std::string>("portalLastFour"),
        optional<bool>("restartDocuments"), optional<std::uint16_t>("taxYear"),
        optional<std::vector<std::vector<std::string>>>("extraFolderPaths"), optional<std::vector<std::string>>("archivePath"));
}

}  // namespace lumenook_desktop_lib::commands::runs

#include "commands/clients.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/http_status.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>

#include "auth_storage.hpp"
#include "commands/client_requests.hpp"
#include "commands/device.hpp"
#include "commands/http.hpp"
#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "host_work.hpp"
#include "logging/logging.hpp"
#include "web_address.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module, not commands/sidecar.hpp
#include "sidecar_lifecycle.hpp"

namespace lumenook_desktop_lib::commands::clients {
namespace {

using namespace std::chrono_literals;
namespace common = lumenook::common;
using common::HttpResponse;
using state::ActiveOperationKind;

constexpr std::string_view kPlatform = "drake_desktop";

// ---- reading the sidecar's replies ------------------------------------------------------------

tl::expected<std::string, std::string> read_text(const Json& v) { return common::read_json_text(v); }
tl::expected<bool, std::string> flag(const Json& v) { return common::read_json_flag(v); }
tl::expected<std::vector<std::string>, std::string> texts(const Json& v) {
    if (!v.is_array()) return tl::unexpected(common::json_invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : v) {
        LUMENOOK_ASSIGN_OR_RETURN(auto one, read_text(item));
        out.push_back(std::move(one));
    }
    return out;
}

// The reply's fields in `fields` order; a key named twice anywhere refuses the body.
tl::expected<std::vector<const Json*>, std::string> reply_fields(const Json& parsed, std::string_view record,
                                                                 std::span<const common::RecordField> fields) {
    return common::locate_record_fields(parsed, record, fields);
}

tl::expected<Json, std::string> parse_reply(std::string_view body) {
    auto parsed = common::parse_ordered_json(body, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return std::move(*parsed);
}

constexpr std::array<common::RecordField, 3> kOpenReturnFields{{{"success"}, {"message"}, {"pauseRuleId"}}};
constexpr std::array<common::RecordField, 2> kNavigateFields{{{"success"}, {"message"}}};
constexpr std::array<common::RecordField, 4> kWriteNotesFields{
    {{"success"}, {"writtenNoteIds"}, {"errorMessage"}, {"capacityReached"}}};
constexpr std::array<common::RecordField, 5> kCreateRunFields{
    {{"runId"}, {"state"}, {"clientId"}, {"taxYear"}, {"platform"}}};
constexpr std::array<common::RecordField, 5> kNoteFields{
    {{"noteId"}, {"screenCode"}, {"label"}, {"text"}, {"updatedAt"}}};

// ---- the sequence's requests ------------------------------------------------------------------

std::string run_path(const std::string& base, const Uuid& run_id, std::string_view action) {
    return fmt::format("{}/api/desktop/runs/{}/{}/", base, run_id.to_string(), action);
}

// An authorised back-end POST with a JSON body written with its keys in byte order.
AppResult<HttpResponse> backend_post(AppHandle& app, std::string url, const common::Json& body) {
    return http::send_authorized(app, backend_request(app, "POST", std::move(url), body.dump()));
}

bool review_active(AppState& state) {
    return state.overlay_state->read([](const state::RunOverlayState& s) { return s.review_active; });
}

// ---- the four members -----------------------------------------------------------------------

std::string drake_wait_timeout(std::string_view what, std::chrono::seconds budget) {
    return fmt::format("{} timed out after {} seconds. Drake may be waiting on a dialog, or have a different client open.",
                       what, budget.count());
}

// The time-out messages name the product's budgets; a test's shorter limits leave them as they are.
DrakeOperation write_notes_operation(const AppHandle& app) {
    const auto limits = client_operation_limits(app);
    return {"write-notes", ActiveOperationKind::PrintForm, "/write-notes", limits.form_call, "Failed to write review notes",
            drake_wait_timeout("Write-notes", 300s), true};
}
DrakeOperation print_form_operation(const AppHandle& app) {
    const auto limits = client_operation_limits(app);
    return {"print-form", ActiveOperationKind::PrintForm, "/print-form", limits.form_call, "Failed to capture Form 1040",
            drake_wait_timeout("Print-form", 300s), true};
}
DrakeOperation navigate_operation(const AppHandle& app) {
    const auto limits = client_operation_limits(app);
    return {"navigate", ActiveOperationKind::Navigate, "/navigate", limits.screen_call, "Failed to navigate",
            "Navigate timed out after 120 seconds", true};
}
DrakeOperation open_return_operation(const AppHandle& app) {
    const auto limits = client_operation_limits(app);
    return {"open-return", ActiveOperationKind::OpenReturn, "/open-return", limits.screen_call, "Failed to open return",
            "Open-return timed out after 120 seconds", false};
}

Json note_json(const ReviewNoteInput& note) {
    Json out = Json::object();
    out["noteId"] = note.noteId;
    out["screenCode"] = note.screenCode;
    out["label"] = note.label;
    out["text"] = note.text;
    if (note.updatedAt) out["updatedAt"] = *note.updatedAt;
    return out;
}

}  // namespace

// ---- replies ----------------------------------------------------------------------------------

tl::expected<CreateRunResponse, std::string> read_create_run_response(const Json& content) {
    LUMENOOK_ASSIGN_OR_RETURN(auto f, reply_fields(content, "struct CreateRunResponse", kCreateRunFields));
    CreateRunResponse out;
    LUMENOOK_ASSIGN_OR_RETURN(out.runId, common::read_required_field(f[0], "runId", Uuid::decode_arg));
    LUMENOOK_ASSIGN_OR_RETURN(out.state, common::read_required_field(f[1], "state", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.clientId, common::read_required_field(f[2], "clientId", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.taxYear, common::read_required_field(f[3], "taxYear", common::read_json_integer<std::uint16_t, Json>));
    LUMENOOK_ASSIGN_OR_RETURN(out.platform, common::read_required_field(f[4], "platform", read_text));
    return out;
}

tl::expected<OpenReturnResult, std::string> read_open_return_result(std::string_view body) {
    LUMENOOK_ASSIGN_OR_RETURN(auto parsed, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(auto f, reply_fields(parsed, "struct OpenReturnResult", kOpenReturnFields));
    OpenReturnResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[1], "message", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(auto rule, common::read_optional_field(f[2], "pauseRuleId", read_text));
    out.pauseRuleId = rule.value_or("");
    return out;
}

Json open_return_result_json(const OpenReturnResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["message"] = r.message;
    out["pauseRuleId"] = r.pauseRuleId;
    return out;
}

tl::expected<NavigateResult, std::string> read_navigate_result(std::string_view body) {
    LUMENOOK_ASSIGN_OR_RETURN(auto parsed, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(auto f, reply_fields(parsed, "struct NavigateResult", kNavigateFields));
    NavigateResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[1], "message", read_text));
    return out;
}

tl::expected<WriteNotesResult, std::string> read_write_notes_result(std::string_view body) {
    LUMENOOK_ASSIGN_OR_RETURN(auto parsed, parse_reply(body));
    LUMENOOK_ASSIGN_OR_RETURN(auto f, reply_fields(parsed, "struct WriteNotesResult", kWriteNotesFields));
    WriteNotesResult out;
    LUMENOOK_ASSIGN_OR_RETURN(out.success, common::read_required_field(f[0], "success", flag));
    LUMENOOK_ASSIGN_OR_RETURN(auto ids, common::read_optional_field(f[1], "writtenNoteIds", texts));
    LUMENOOK_ASSIGN_OR_RETURN(auto message, common::read_optional_field(f[2], "errorMessage", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(auto capacity, common::read_optional_field(f[3], "capacityReached", flag));
    out.writtenNoteIds = ids.value_or(std::vector<std::string>{});
    out.errorMessage = message.value_or("");
    out.capacityReached = capacity.value_or(false);
    return out;
}

Json write_notes_result_json(const WriteNotesResult& r) {
    Json out = Json::object();
    out["success"] = r.success;
    out["writtenNoteIds"] = r.writtenNoteIds;
    out["errorMessage"] = r.errorMessage;
    out["capacityReached"] = r.capacityReached;
    return out;
}

tl::expected<ReviewNoteInput, std::string> ReviewNoteInput::decode_arg(const Json& value) {
    LUMENOOK_ASSIGN_OR_RETURN(auto f, common::locate_record_fields(value, "struct ReviewNoteInput", kNoteFields));
    ReviewNoteInput out;
    LUMENOOK_ASSIGN_OR_RETURN(out.noteId, common::read_required_field(f[0], "noteId", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.screenCode, common::read_required_field(f[1], "screenCode", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.label, common::read_required_field(f[2], "label", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.text, common::read_required_field(f[3], "text", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(out.updatedAt, common::read_optional_field(f[4], "updatedAt", read_text));
    return out;
}

// ---- requests -----------------------------------------------------------------------------------

ClientOperationLimits client_operation_limits(const AppHandle& app) {
    const auto managed = app.try_state<ClientOperationLimits>();
    return managed ? *managed : ClientOperationLimits{};
}

std::chrono::milliseconds real_limit(const AppHandle& app, std::chrono::milliseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().real_duration(d));
}

common::HttpRequest backend_request(const AppHandle& app, std::string method, std::string url, std::string body) {
    const auto limits = client_operation_limits(app);
    auto request = common::json_request(std::move(method), std::move(url), std::move(body));
    request.connect_timeout = real_limit(app, limits.backend_connect);
    request.timeout = real_limit(app, limits.backend_total);
    return request;
}

tl::expected<HttpResponse, common::HttpError> post_to_sidecar(AppHandle& app,
                                                              const lumenook_desktop_lib::sidecar::SidecarEndpoint& endpoint,
                                                              std::string_view path, const Json& body,
                                                              std::chrono::milliseconds timeout) {
    auto request = lumenook_desktop_lib::sidecar::sidecar_request("POST", endpoint, path, timeout);
    request.body = body.dump();
    request.headers.emplace_back("Content-Type", "application/json");
    auto& services = sidecar_lifecycle::sidecar_services(app);
    return lumenook_desktop_lib::sidecar::send_to_sidecar(*services.http, *services.processes, endpoint, request);
}

// ---- back-end runs ------------------------------------------------------------------------------

AppResult<CreateRunResponse> create_backend_run(AppHandle& app, const std::string& base, const common::Json& body,
                                                const std::string& context) {
    auto response = backend_post(app, base + "/api/desktop/runs/", body);
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        return tl::unexpected(error::backend_response_error(context, response->status, response->body));
    auto parsed = common::parse_ordered_json(response->body);
    if (!parsed) return tl::unexpected(AppError::network(parsed.error().message));
    const auto content = parsed->is_object() ? parsed->find("content") : parsed->end();
    if (!parsed->is_object() || content == parsed->end())
        return tl::unexpected(AppError::run("Missing content in create run response"));
    auto run = read_create_run_response(*content);
    if (!run) return tl::unexpected(AppError::run(fmt::format("Invalid create run payload: {}", run.error())));
    return std::move(*run);
}

std::optional<ActiveBackendRun> active_run_of_reply(const common::Json& reply) {
    const auto member = [](const common::Json& object, const char* key) -> const common::Json* {
        if (!object.is_object()) return nullptr;
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    const auto text_member = [&](const common::Json& object, const char* key, const char* alias) -> std::optional<std::string> {
        const common::Json* found = member(object, key);
        if (!found) found = member(object, alias);
        if (!found || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const common::Json* content = member(reply, "content");
    const common::Json* run = content ? member(*content, "run") : nullptr;
    if (!run || !run->is_object()) return std::nullopt;
    const auto id_text = text_member(*run, "runId", "run_id");
    const auto run_id = id_text ? Uuid::parse(*id_text) : std::nullopt;
    if (!run_id) return std::nullopt;
    return ActiveBackendRun{*run_id, text_member(*run, "deviceId", "device_id")};
}

AppResult<void> reject_backend_run(AppHandle& app, const Uuid& run_id, const std::string& reason) {
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    auto response = backend_post(app, run_path(*base, run_id, "reject"), common::Json{{"reason", reason}});
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        log.warn("reject_backend_run: failed to reject run {}: {}", run_id.to_string(),
                 common::http_status_display(response->status));
    return {};
}

void reject_and_release_operation(AppHandle& app, AppState& state, const Uuid& run_id, const std::string& reason) {
    (void)reject_backend_run(app, run_id, reason);
    host_work::release_drake_operation(app, state, run_id);
}

void abort_backend_run(AppHandle& app, AppState& state, const Uuid& run_id, const std::string& reason) {
    if (auto base = http::backend_base_url()) {
        auto response = backend_post(app, run_path(*base, run_id, "abort"), common::Json{{"reason", reason}});
        if (response && !common::is_success_status(response->status))
            log.warn("abort_backend_run: failed to abort run {}: {}", run_id.to_string(),
                     common::http_status_display(response->status));
    }
    host_work::release_drake_operation(app, state, run_id);
}

AppResult<void> clear_stale_backend_run_if_idle(AppHandle& app, AppState& state) {
    if (state.active_run->get()) return {};
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    // The device id lets the back end answer this device's run; without one no run is ours to settle.
    std::optional<std::string> device_id;
    if (auto store = auth_storage::open_auth_store(app)) device_id = auth_storage::stored_device_id(**store);
    std::string url = *base + "/api/desktop/runs/active/";
    if (device_id) url += "?device_id=" + web_address::form_encode(*device_id);
    auto response = http::send_authorized(app, backend_request(app, "GET", std::move(url)));
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status)) return {};
    auto body = common::parse_json(response->body);
    if (!body) return tl::unexpected(AppError::network(body.error().message));
    const auto run = active_run_of_reply(*body);
    if (!run) return {};
    // A run that names a device is stale only when that device is this one.
    if (run->device_id && run->device_id != device_id) return {};
    log.info("clear_stale_backend_run_if_idle: rejecting stale run {}", run->run_id.to_string());
    return reject_backend_run(app, run->run_id, "superseded \u2014 device had no active local run");
}

// ---- the sequence -------------------------------------------------------------------------------

AppResult<Json> run_drake_operation(AppHandle& app, AppState& state, const DrakeOperation& operation,
                                    const std::string& client_id, std::uint16_t tax_year, const Json& extra,
                                    const ReplyReader& read_reply) {
    const auto label = operation.label;
    // 1-3. Early refusals; nothing is claimed yet.
    auto idle = host_work::clear_local_active_run_if_sidecar_inactive(app, state);
    if (!idle) return tl::unexpected(idle.error());
    if (!*idle) return tl::unexpected(AppError::run("Another run is already active on this device"));
    host_work::clear_untracked_active_operation(state);
    if (state.active_operation->get())
        return tl::unexpected(AppError::run("Another Drake operation is already active on this device"));
    // 4-6.
    if (auto cleared = clear_stale_backend_run_if_idle(app, state); !cleared) return tl::unexpected(cleared.error());
    auto ready = sidecar::ensure_sidecar_ready(app, state);
    if (!ready) return tl::unexpected(ready.error());
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());

    // 7. The run.
    const common::Json create_body = {
        {"clientId", client_id}, {"taxYear", tax_year}, {"platform", kPlatform}, {"runKind", "open_return"}};
    auto created = create_backend_run(app, *base, create_body, fmt::format("Failed to create run for {}", label));
    if (!created) return tl::unexpected(created.error());
    const Uuid run_id = created->runId;

    // 8-9. The slot, then the local run. From here every way out settles the run and gives both back.
    if (auto claimed = host_work::acquire_drake_operation(state, operation.kind, run_id); !claimed) {
        (void)reject_backend_run(app, run_id, "operation lock unavailable");
        return tl::unexpected(claimed.error());
    }
    state.active_run->set(run_id);
    const auto rejected = [&](std::string reason, AppError error) {
        reject_and_release_operation(app, state, run_id, reason);
        return tl::unexpected(std::move(error));
    };
    const auto aborted = [&](std::string reason, AppError error) {
        abort_backend_run(app, state, run_id, reason);
        return tl::unexpected(std::move(error));
    };
    // A request that got no answer: a missing sign-in reads apart from a lost request.
    const auto unanswered = [&](const AppError& error, std::string_view request) {
        return error.kind == AppErrorKind::Auth ? fmt::format("no access token before {}", label)
                                                : fmt::format("{} request failed before {}", request, label);
    };

    // 10. This device.
    auto store = auth_storage::open_auth_store(app);
    if (!store)
        return rejected(fmt::format("device store unavailable before {}", label), AppError::store(store.error().message));
    const auto device_id = auth_storage::stored_device_id(**store);
    if (!device_id) return rejected(fmt::format("no device id before {}", label), AppError::device("No device id"));

    // 11. Accept.
    auto accepted = backend_post(app, run_path(*base, run_id, "accept"),
                                 common::Json{{"device_id", *device_id},
                                              {"app_version", device::kAppVersion},
                                              {"schema_version", device::kSchemaVersion},
                                              {"sidecar_protocol_version", device::kSidecarProtocolVersion}});
    if (!accepted) return rejected(unanswered(accepted.error(), "accept"), accepted.error());
    if (!common::is_success_status(accepted->status))
        return rejected(fmt::format("accept failed before {}", label),
                        AppError::run(fmt::format("Backend rejected run accept: {}",
                                                  common::http_status_display(accepted->status))));

    // 12. The run's automation token.
    auto issued = backend_post(app, run_path(*base, run_id, "token"), common::Json{{"device_id", *device_id}});
    if (!issued) return aborted(unanswered(issued.error(), "token"), issued.error());
    if (!common::is_success_status(issued->status))
        return aborted(fmt::format("token failed before {}", label), AppError::run("Failed to obtain automation run token"));
    const auto unreadable_token = fmt::format("token reply unreadable before {}", label);
    auto token_body = common::parse_json(issued->body);
    if (!token_body) return aborted(unreadable_token, AppError::network(token_body.error().message));
    std::optional<std::string> automation_token;
    if (token_body->is_object()) {
        if (auto it = token_body->find("automation_token"); it != token_body->end() && it->is_string())
            automation_token = it->get<std::string>();
    }
    if (!automation_token) return aborted(unreadable_token, AppError::run("Missing automation_token"));

    // 13. The sidecar.
    Json body = Json::object();
    body["run_id"] = run_id.to_string();
    body["client_id"] = client_id;
    body["tax_year"] = tax_year;
    body["platform"] = kPlatform;
    body["automation_token"] = *automation_token;
    body["backend_base_url"] = *base;
    for (const auto& [key, value] : extra.items()) body[key] = value;
    auto reply = post_to_sidecar(app, sidecar::ready_sidecar_endpoint(state, ready->first, ready->second), operation.route,
                                 body, real_limit(app, operation.budget));
    if (!reply) {
        const auto error = AppError::sidecar(reply.error().kind == common::HttpErrorKind::Timeout ? operation.timeout_message
                                                                                                : reply.error().message);
        return aborted(fmt::format("{} sidecar request failed: {}", label, error.display()), error);
    }
    if (!common::is_success_status(reply->status))
        return aborted(fmt::format("{} sidecar call failed", label),
                       error::sidecar_response_error(operation.failure_context, reply->status, reply->body));
    auto read = read_reply(reply->body);
    if (!read) return aborted(fmt::format("{} sidecar reply unreadable", label), AppError::sidecar(read.error()));

    // 14. Back to the main window, unless the preparer is reviewing in the overlay.
    if (operation.brings_main_forward && !review_active(state)) overlay::show_main_window(app);

    // 15.
    if (!read->success) {
        abort_backend_run(app, state, run_id, read->abort_reason);
        return std::move(read->answer);
    }
    host_work::release_drake_operation(app, state, run_id);
    log.info("{}", read->success_line);
    return std::move(read->answer);
}

// ---- commands -----------------------------------------------------------------------------------

void register_clients_commands(CommandTable& table) {
    table.add(
        "write_client_notes", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year, std::vector<ReviewNoteInput> notes,
           std::optional<std::string> preparer, std::optional<std::string> target) -> CommandResult {
            Json sent = Json::array();
            for (const auto& note : notes) sent.push_back(note_json(note));
            const Json extra = {{"notes", std::move(sent)},
                                {"preparer", preparer.value_or("")},
                                {"target", target.value_or("return_notes")}};
            const auto total = notes.size();
            const ReplyReader reader = [&](std::string_view body) -> tl::expected<OperationReply, std::string> {
                LUMENOOK_ASSIGN_OR_RETURN(auto r, read_write_notes_result(body));
                return OperationReply{
                    write_notes_result_json(r), r.success, r.errorMessage,
                    fmt::format("write_client_notes: client {} tax year {} wrote {} of {} note(s) capacity_reached={}",
                                client_id, tax_year, r.writtenNoteIds.size(), total, r.capacityReached)};
            };
            return from_app_result(run_drake_operation(ctx.app, ctx.app.state<AppState>(), write_notes_operation(ctx.app),
                                                       client_id, tax_year, extra, reader));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"), required<std::vector<ReviewNoteInput>>("notes"),
        optional<std::string>("preparer"), optional<std::string>("notesTarget"));

    table.add(
        "print_client_1040", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year, bool force) -> CommandResult {
            const ReplyReader reader = [&](std::string_view body) -> tl::expected<OperationReply, std::string> {
                LUMENOOK_ASSIGN_OR_RETURN(auto r, read_open_return_result(body));
                return OperationReply{open_return_result_json(r), r.success, r.message,
                                      fmt::format("print_client_1040: client {} tax year {} success=true", client_id, tax_year)};
            };
            return from_app_result(run_drake_operation(ctx.app, ctx.app.state<AppState>(), print_form_operation(ctx.app), client_id,
                                                       tax_year, Json{{"force", force}}, reader));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"), required<bool>("force"));

    table.add(
        "navigate_drake_form", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year, std::string screen_code,
           std::uint32_t form_index) -> CommandResult {
            const ReplyReader reader = [&](std::string_view body) -> tl::expected<OperationReply, std::string> {
                LUMENOOK_ASSIGN_OR_RETURN(auto r, read_navigate_result(body));
                Json answer = Json::object();
                answer["success"] = r.success;
                answer["message"] = r.message;
                return OperationReply{std::move(answer), r.success, r.message,
                                      fmt::format("navigate_drake_form: client {} tax year {} screen {} instance {} success=true",
                                                  client_id, tax_year, screen_code, form_index)};
            };
            return from_app_result(run_drake_operation(ctx.app, ctx.app.state<AppState>(), navigate_operation(ctx.app), client_id,
                                                       tax_year, Json{{"screen_code", screen_code}, {"form_index", form_index}},
                                                       reader));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"), required<std::string>("screenCode"),
        required<std::uint32_t>("formIndex"));

    table.add(
        "open_client_return", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year) -> CommandResult {
            const ReplyReader reader = [&](std::string_view body) -> tl::expected<OperationReply, std::string> {
                LUMENOOK_ASSIGN_OR_RETURN(auto r, read_open_return_result(body));
                return OperationReply{open_return_result_json(r), r.success, r.message,
                                      fmt::format("open_client_return: client {} tax year {} success=true", client_id, tax_year)};
            };
            return from_app_result(run_drake_operation(ctx.app, ctx.app.state<AppState>(), open_return_operation(ctx.app), client_id,
                                                       tax_year, Json::object(), reader));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"));

    register_quikpass_commands(table);
}

}  // namespace lumenook_desktop_lib::commands::clients

#include "commands/runs.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/http_status.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>
#include <common/utf8.hpp>

#include "auth_storage.hpp"
#include "commands/client_requests.hpp"
#include "commands/device.hpp"
#include "commands/http.hpp"
#include "commands/runs_documents.hpp"
#include "commands/runs_shared.hpp"
#include "commands/sidecar.hpp"
#include "host_work.hpp"
#include "logging/logging.hpp"
#include "run_status.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module, not commands/sidecar.hpp
#include "sidecar_lifecycle.hpp"

namespace lumenook_desktop_lib::commands::runs {
namespace {

using namespace std::chrono_literals;
namespace common = lumenook::common;
using common::HttpResponse;
using lumenook_desktop_lib::sidecar::SidecarEndpoint;

// Time limits of the sidecar's run routes: a hung sidecar must not hold a command for ever. They are
// the application clock's time, handed to the HTTP client as the machine's (`real_limit`).
constexpr auto kSidecarStatusTimeout = 5s;
constexpr auto kSidecarControlTimeout = 10s;  // /run, /resume, /cancel
constexpr auto kPreflightTimeout = 14s;

constexpr std::array<std::string_view, 4> kResumeActions{"resume", "skip", "use_current_return", "switch_return"};

std::string status_text(int status) { return common::http_status_display(status); }

// ---- requests ---------------------------------------------------------------------------------

std::string run_path(const std::string& base, const Uuid& run_id, std::string_view action) {
    return fmt::format("{}/api/desktop/runs/{}/{}/", base, run_id.to_string(), action);
}

// An authorised back-end POST; no body when `body` is none.
AppResult<HttpResponse> backend_post(AppHandle& app, std::string url, const std::optional<Json>& body) {
    auto request = common::json_request("POST", std::move(url), body ? body->dump() : std::string());
    return http::send_authorized(app, std::move(request));
}

// The recorded sidecar, or why no request can go to it.
AppResult<SidecarEndpoint> recorded_sidecar(AppState& state) {
    const auto record = state.sidecar_slot->get();
    if (!record.port) return tl::unexpected(AppError::sidecar("Sidecar port unknown"));
    if (!record.token) return tl::unexpected(AppError::sidecar("No sidecar token"));
    return SidecarEndpoint{*record.port, *record.token, record.pid.value_or(0)};
}

// ---- reject -------------------------------------------------------------------------------------

// The back end's reject of a run: success only on a 2xx answer.
AppResult<void> reject_at_backend(AppHandle& app, const std::string& base, const Uuid& run_id, const std::string& reason) {
    auto response = backend_post(app, run_path(base, run_id, "reject"), Json{{"reason", reason}});
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        return tl::unexpected(AppError::run(fmt::format("Backend rejected reject: {}", status_text(response->status))));
    return {};
}

// A run accepted whose start then failed would stay assigned with no one running it: reject it once.
RunStartFailure fail_after_accept(AppHandle& app, const std::string& base, const Uuid& run_id, AppError error) {
    const auto reason = fmt::format("run start failed after accept: {}", error.display());
    if (auto rejected = reject_at_backend(app, base, run_id, reason); !rejected)
        log.warn("accept_run: could not reject run {} after its start failed: {}", run_id.to_string(), rejected.error().display());
    else
        log.warn("accept_run: rejected run {} after its start failed", run_id.to_string());
    return RunStartFailure{std::move(error), true, std::nullopt};
}

tl::unexpected<RunStartFailure> fail_before_accept(AppError error) { return tl::unexpected(RunStartFailure{std::move(error), false, std::nullopt}); }

void forget_run(AppState& state, const Uuid& run_id) {
    state.active_run->write([&](std::optional<Uuid>& run) {
        if (run == run_id) run.reset();
    });
}

// ---- the context ----------------------------------------------------------------------------------

constexpr std::array<common::RecordField, 6> kContextFields{{{"runId", "run_id"},
                                                             {"clientId", "client_id"},
                                                             {"taxYear", "tax_year"},
                                                             {"platform"},
                                                             {"schemaVersion", "schema_version"},
                                                             {"sequential"}}};

constexpr std::array<common::RecordField, 6> kPreflightFields{{{"ready"},
                                                               {"drakeOpen", "drake_open"},
                                                               {"returnOpen", "return_open"},
                                                               {"setupAvailable", "setup_available"},
                                                               {"processRunning", "process_running"},
                                                               {"message"}}};

tl::expected<std::uint16_t, std::string> read_u16(const Json& v) { return common::read_json_integer<std::uint16_t>(v); }

// ---- status relay -------------------------------------------------------------------------------

// The kept status when it reads and belongs to `run` (any run when `run` is none).
std::optional<run_status::RunStatus> kept_status(AppState& state, const std::optional<Uuid>& run) {
    const auto cached = state.run_status_cache->get();
    if (!cached) return std::nullopt;
    auto status = run_status::read_cached_run_status(*cached);
    if (!status) return std::nullopt;
    if (run && status->runId != run) return std::nullopt;
    return std::move(*status);
}

run_status::RunStatus current_run_status(AppHandle& app, AppState& state) {
    const auto run = state.active_run->get();
    if (!run) return kept_status(state, std::nullopt).value_or(run_status::idle_run_status());
    if (auto endpoint = recorded_sidecar(state)) {
        auto response =
            send_sidecar(app, *endpoint, "GET", "/status", std::nullopt, clients::real_limit(app, kSidecarStatusTimeout));
        if (response && common::is_success_status(response->status)) {
            if (auto live = run_status::run_status_from_sidecar_text(response->body, run)) return std::move(*live);
        }
    }
    if (auto kept = kept_status(state, run)) return std::move(*kept);
    return run_status::unreachable_run_status(*run);
}

// ---- resume -------------------------------------------------------------------------------------

// Puts the back end's run back to paused after the sidecar did not take the resume, and writes the
// one WARN line: `what` is "sidecar rejected resume (<status>)" or "resume not delivered to the
// sidecar (<reason>)".
void revert_backend_resume(AppHandle& app, const std::string& base, const Uuid& run_id, const std::string& what) {
    auto reverted = backend_post(app, run_path(base, run_id, "resume-revert"), std::nullopt);
    if (!reverted)
        log.warn("resume_run: {} and revert request failed: {}", what, reverted.error().display());
    else if (!common::is_success_status(reverted->status))
        log.warn("resume_run: {} and revert failed ({})", what, status_text(reverted->status));
    else
        log.warn("resume_run: {}; reverted backend to paused", what);
}

AppResult<void> resume_run(AppHandle& app, AppState& state, const std::optional<std::string>& requested) {
    const auto run = state.active_run->get();
    if (!run) return tl::unexpected(AppError::run("No active run to resume"));
    const std::string action = requested.value_or("resume");
    if (std::find(kResumeActions.begin(), kResumeActions.end(), action) == kResumeActions.end())
        return tl::unexpected(AppError::run("Invalid resume action"));
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());

    auto resumed = backend_post(app, run_path(*base, *run, "resume"), Json{{"action", action}});
    if (!resumed) return tl::unexpected(resumed.error());
    if (!common::is_success_status(resumed->status)) {
        const auto why = backend_refusal_text(resumed->body).value_or(status_text(resumed->status));
        return tl::unexpected(AppError::run(fmt::format("Backend rejected resume: {}", why)));
    }

    // From here the back end has resumed the run: every way the sidecar does not take it reverts.
    const auto not_delivered = [&](AppError error) {
        revert_backend_resume(app, *base, *run, fmt::format("resume not delivered to the sidecar ({})", error.message));
        return tl::unexpected(std::move(error));
    };
    auto endpoint = recorded_sidecar(state);
    if (!endpoint) return not_delivered(endpoint.error());
    auto reply = send_sidecar(app, *endpoint, "POST", "/resume", Json{{"run_id", run->to_string()}, {"action", action}},
                              clients::real_limit(app, kSidecarControlTimeout));
    if (!reply) return not_delivered(AppError::sidecar(reply.error().message));
    if (common::is_success_status(reply->status)) {
        log.info("resume_run: resumed run {} action={}", run->to_string(), action);
        return {};
    }
    std::optional<std::string> detail;
    if (auto body = common::parse_json(reply->body); body && body->is_object()) {
        if (auto it = body->find("detail"); it != body->end() && it->is_string() && !common::is_blank(it->get_ref<const std::string&>()))
            detail = it->get<std::string>();
    }
    revert_backend_resume(app, *base, *run, fmt::format("sidecar rejected resume ({})", status_text(reply->status)));
    return tl::unexpected(
        AppError::sidecar(detail.value_or(fmt::format("Sidecar rejected resume: {}", status_text(reply->status)))));
}

// ---- cancel -------------------------------------------------------------------------------------

AppResult<void> cancel_run(AppHandle& app, AppState& state) {
    const auto run = state.active_run->get();
    if (!run) return tl::unexpected(AppError::run("No active run to cancel"));
    auto endpoint = recorded_sidecar(state);
    if (!endpoint) return tl::unexpected(endpoint.error());
    auto reply = send_sidecar(app, *endpoint, "POST", "/cancel", Json{{"run_id", run->to_string()}},
                              clients::real_limit(app, kSidecarControlTimeout));
    if (!reply) return tl::unexpected(AppError::sidecar(reply.error().message));
    if (!common::is_success_status(reply->status))
        return tl::unexpected(AppError::sidecar(fmt::format("Sidecar rejected cancel: {}", status_text(reply->status))));
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    auto cancelled = backend_post(app, run_path(*base, *run, "cancel"), std::nullopt);
    if (!cancelled) return tl::unexpected(cancelled.error());
    if (!common::is_success_status(cancelled->status))
        return tl::unexpected(AppError::run(fmt::format("Backend rejected cancel: {}", status_text(cancelled->status))));
    log.info("cancel_run: cancellation requested for run {}", run->to_string());
    return {};
}

// ---- reject -------------------------------------------------------------------------------------

AppResult<void> reject_run(AppHandle& app, const Uuid& run_id, const std::string& reason) {
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    auto rejected = reject_at_backend(app, *base, run_id, reason);
    if (!rejected) return rejected;
    log.warn("reject_run: rejected run {} ({})", run_id.to_string(), reason);
    return {};
}

// ---- check_drake_window -------------------------------------------------------------------------

AppResult<DrakePreflight> check_drake_window(AppHandle& app, AppState& state) {
    auto ready = sidecar::ensure_sidecar_ready(app, state);
    if (!ready) return tl::unexpected(ready.error());
    const auto endpoint = sidecar::ready_sidecar_endpoint(state, ready->first, ready->second);
    auto reply = send_sidecar(app, endpoint, "POST", "/preflight", Json{{"platform", "drake_desktop"}},
                              clients::real_limit(app, kPreflightTimeout));
    if (!reply) {
        if (reply.error().kind == common::HttpErrorKind::Timeout)
            return tl::unexpected(AppError::sidecar(fmt::format(
                "Drake preflight timed out after {} seconds",
                std::chrono::duration_cast<std::chrono::seconds>(kPreflightTimeout).count())));
        return tl::unexpected(AppError::sidecar(fmt::format("Sidecar not reachable: {}", reply.error().message)));
    }
    if (!common::is_success_status(reply->status))
        return tl::unexpected(error::sidecar_response_error("Preflight check failed", reply->status, reply->body));
    auto preflight = decode_drake_preflight(reply->body);
    if (!preflight) return tl::unexpected(AppError::sidecar(preflight.error()));
    return *preflight;
}

// ---- poll ---------------------------------------------------------------------------------------

AppResult<Json> poll_next_run(AppHandle& app, AppState& state) {
    const Json nothing = {{"accepted", false}, {"run", nullptr}};
    auto idle = host_work::clear_local_active_run_if_sidecar_inactive(app, state);
    if (!idle) return tl::unexpected(idle.error());
    if (!*idle) return nothing;
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    auto response = http::send_authorized(app, common::json_request("GET", *base + "/api/desktop/runs/next/"));
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        return tl::unexpected(AppError::network(fmt::format("Failed to poll for next run: {}", status_text(response->status))));
    auto body = common::parse_json(response->body);
    if (!body) return tl::unexpected(AppError::network(body.error().message));
    if (!body->is_object()) return nothing;
    const auto offer = body->find("run");
    if (offer == body->end() || offer->is_null()) return nothing;
    std::optional<Uuid> run_id;
    if (offer->is_object()) {
        if (auto id = offer->find("run_id"); id != offer->end() && id->is_string()) run_id = Uuid::parse(id->get<std::string>());
    }
    if (!run_id) return tl::unexpected(AppError::run("Invalid run_id in poll response"));

    const auto offered_text = [&](const char* key, const char* fallback) {
        auto it = offer->find(key);
        return it != offer->end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    std::uint16_t tax_year = 0;
    if (auto year = offer->find("tax_year"); year != offer->end() && year->is_number_integer()) {
        if (year->is_number_unsigned() || year->get<std::int64_t>() >= 0)
            tax_year = static_cast<std::uint16_t>(year->get<std::uint64_t>() & 0xFFFF);
    }
    RunStartRequest request{*run_id, offered_text("client_id", ""), tax_year, offered_text("platform", "drake_desktop"),
                            std::string(device::kSchemaVersion), false};
    if (auto started = start_run_on_sidecar(app, state, request); !started) return tl::unexpected(started.error().error);
    Json run = Json::object();
    run["runId"] = request.run_id.to_string();
    run["clientId"] = request.client_id;
    run["taxYear"] = request.tax_year;
    run["platform"] = request.platform;
    run["state"] = offered_text("state", "assigned");
    return Json{{"accepted", true}, {"run", std::move(run)}};
}

}  // namespace

tl::expected<HttpResponse, common::HttpError> send_sidecar(AppHandle& app, const SidecarEndpoint& endpoint,
                                                           std::string method, std::string_view path,
                                                           const std::optional<Json>& body,
                                                           std::chrono::milliseconds timeout) {
    auto request = lumenook_desktop_lib::sidecar::sidecar_request(std::move(method), endpoint, path, timeout);
    if (body) {
        request.body = body->dump();
        request.headers.emplace_back("Content-Type", "application/json");
    }
    auto& services = sidecar_lifecycle::sidecar_services(app);
    return lumenook_desktop_lib::sidecar::send_to_sidecar(*services.http, *services.processes, endpoint, request);
}

// ---- public -------------------------------------------------------------------------------------

tl::expected<FrontRunContext, std::string> FrontRunContext::decode_arg(const Json& value) {
    // The array form may leave out the trailing `sequential`.
    std::span<const common::RecordField> fields(kContextFields);
    if (value.is_array() && value.size() == kContextFields.size() - 1) fields = fields.first(kContextFields.size() - 1);
    auto at = common::locate_record_fields(value, "struct FrontRunContext", fields, common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    FrontRunContext out;
    const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : nullptr; };
    LUMENOOK_ASSIGN_OR_RETURN(out.run_id, common::read_required_field(field(0), "runId", Uuid::decode_arg));
    LUMENOOK_ASSIGN_OR_RETURN(out.client_id, common::read_required_field(field(1), "clientId", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.tax_year, common::read_required_field(field(2), "taxYear", read_u16));
    LUMENOOK_ASSIGN_OR_RETURN(out.platform, common::read_required_field(field(3), "platform", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.schema_version, common::read_required_field(field(4), "schemaVersion", text));
    if (const Json* sequential = field(5)) {
        LUMENOOK_ASSIGN_OR_RETURN(out.sequential, common::read_required_field(sequential, "sequential", flag));
    }
    return out;
}

tl::expected<void, RunStartFailure> start_run_on_sidecar(AppHandle& app, AppState& state, const RunStartRequest& request) {
    // 1. One run per device.
    auto idle = host_work::clear_local_active_run_if_sidecar_inactive(app, state);
    if (!idle) return fail_before_accept(idle.error());
    if (!*idle) return fail_before_accept(AppError::run("Another run is already active on this device"));
    // 2. The platform.
    const auto platforms = device::supported_platforms();
    if (std::find(platforms.begin(), platforms.end(), request.platform) == platforms.end())
        return fail_before_accept(AppError::run(fmt::format("Platform '{}' not supported by this device", request.platform)));
    // 3. The sidecar.
    auto ready = sidecar::ensure_sidecar_ready(app, state);
    if (!ready) return fail_before_accept(ready.error());
    // 4. This device.
    auto store = auth_storage::open_auth_store(app);
    if (!store) return fail_before_accept(store.error());
    const auto device_id = auth_storage::stored_device_id(**store);
    if (!device_id) return fail_before_accept(AppError::device("No device id"));
    // 5. The back end.
    auto base = http::backend_base_url();
    if (!base) return fail_before_accept(base.error());
    const auto run_text = request.run_id.to_string();

    // 6. Accept.
    auto accepted = backend_post(app, run_path(*base, request.run_id, "accept"),
                                 Json{{"device_id", *device_id},
                                      {"app_version", device::kAppVersion},
                                      {"schema_version", device::kSchemaVersion},
                                      {"sidecar_protocol_version", device::kSidecarProtocolVersion}});
    if (!accepted) return fail_before_accept(accepted.error());
    if (!common::is_success_status(accepted->status))
        return fail_before_accept(
            AppError::run(fmt::format("Backend rejected run accept: {}", status_text(accepted->status))));
    const auto fail = [&](AppError error) {
        return tl::unexpected(fail_after_accept(app, *base, request.run_id, std::move(error)));
    };

    // 7. The run's automation token.
    auto issued = backend_post(app, run_path(*base, request.run_id, "token"), Json{{"device_id", *device_id}});
    if (!issued) return fail(issued.error());
    if (!common::is_success_status(issued->status))
        return fail(AppError::run("Failed to obtain automation run token"));
    auto token_body = common::parse_json(issued->body);
    if (!token_body) return fail(AppError::network(token_body.error().message));
    std::optional<std::string> automation_token;
    if (token_body->is_object()) {
        if (auto it = token_body->find("automation_token"); it != token_body->end() && it->is_string())
            automation_token = it->get<std::string>();
    }
    if (!automation_token) return fail(AppError::run("Missing automation_token"));

    // 8. Record the run, unless another start or operation got there first.
    const bool recorded = state.active_run->write([&](std::optional<Uuid>& run) {
        if (run) return false;
        run = request.run_id;
        return true;
    });
    if (!recorded) return fail(AppError::run("Another run is already active on this device"));

    // 9. Hand it to the sidecar.
    const Json body = {{"run_id", run_text},
                       {"client_id", request.client_id},
                       {"tax_year", request.tax_year},
                       {"platform", request.platform},
                       {"schema_version", device::kSchemaVersion},
                       {"automation_token", *automation_token},
                       {"backend_base_url", *base},
                       {"sequential", request.sequential}};
    const auto endpoint = sidecar::ready_sidecar_endpoint(state, ready->first, ready->second);
    auto reply = send_sidecar(app, endpoint, "POST", "/run", body, clients::real_limit(app, kSidecarControlTimeout));
    if (!reply) {
        log.warn("accept_run: sidecar /run unreachable for run {} \u2014 {}", run_text, reply.error().message);
        forget_run(state, request.run_id);
        return fail(AppError::sidecar(reply.error().message));
    }
    if (!common::is_success_status(reply->status)) {
        forget_run(state, request.run_id);
        auto failure = fail(AppError::sidecar(fmt::format("Sidecar rejected run: {}", status_text(reply->status))));
        if (reply->status == 409)
            failure.value().sidecar_busy = backend_refusal_text(reply->body).value_or(failure.value().error.message);
        return failure;
    }
    log.info("accept_run: sidecar started run {}", run_text);
    return {};
}

std::optional<std::string> backend_refusal_text(std::string_view body) {
    auto parsed = common::parse_json(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    for (const char* key : {"detail", "message"}) {
        auto it = parsed->find(key);
        if (it == parsed->end() || !it->is_string()) continue;
        const auto& found = it->get_ref<const std::string&>();
        if (common::is_blank(found)) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

tl::expected<DrakePreflight, std::string> decode_drake_preflight(std::string_view body) {
    auto parsed = common::parse_ordered_json(body, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    auto at = common::locate_record_fields(*parsed, "struct DrakePreflight", kPreflightFields);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    DrakePreflight out;
    bool* flags[] = {&out.ready, &out.drakeOpen, &out.returnOpen, &out.setupAvailable};
    for (std::size_t i = 0; i < 4; ++i) {
        LUMENOOK_ASSIGN_OR_RETURN(*flags[i], common::read_required_field(f[i], kPreflightFields[i].name, flag));
    }
    if (f[4]) {
        LUMENOOK_ASSIGN_OR_RETURN(out.processRunning, common::read_required_field(f[4], "processRunning", flag));
    }
    LUMENOOK_ASSIGN_OR_RETURN(out.message, common::read_required_field(f[5], "message", text));
    return out;
}

Json drake_preflight_json(const DrakePreflight& p) {
    Json out = Json::object();
    out["ready"] = p.ready;
    out["drakeOpen"] = p.drakeOpen;
    out["returnOpen"] = p.returnOpen;
    out["setupAvailable"] = p.setupAvailable;
    out["processRunning"] = p.processRunning;
    out["message"] = p.message;
    return out;
}

void register_runs_commands(CommandTable& table) {
    table.add(
        "accept_run", Execution::Async,
        [](CommandContext& ctx, Uuid run_id, FrontRunContext context) -> CommandResult {
            // The run named by `runId` starts; the context's own run id is not consulted.
            const RunStartRequest request{run_id,           std::move(context.client_id), context.tax_year,
                                          std::move(context.platform), std::move(context.schema_version),
                                          context.sequential};
            auto started = start_run_on_sidecar(ctx.app, ctx.app.state<AppState>(), request);
            if (!started) return fail(started.error().error);
            return ok();
        },
        required<Uuid>("runId"), required<FrontRunContext>("context"));
    table.add("poll_next_run", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(poll_next_run(ctx.app, ctx.app.state<AppState>()));
    });
    table.add("get_run_status", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return ok(run_status::run_status_json(current_run_status(ctx.app, ctx.app.state<AppState>())));
    });
    table.add(
        "resume_run", Execution::Async,
        [](CommandContext& ctx, std::optional<std::string> action) -> CommandResult {
            return from_app_result(resume_run(ctx.app, ctx.app.state<AppState>(), action));
        },
        optional<std::string>("action"));
    table.add("cancel_run", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(cancel_run(ctx.app, ctx.app.state<AppState>()));
    });
    table.add(
        "reject_run", Execution::Async,
        [](CommandContext& ctx, Uuid run_id, std::string reason) -> CommandResult {
            return from_app_result(reject_run(ctx.app, run_id, reason));
        },
        required<Uuid>("runId"), required<std::string>("reason"));
    table.add("check_drake_window", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        auto preflight = check_drake_window(ctx.app, ctx.app.state<AppState>());
        if (!preflight) return fail(preflight.error());
        return ok(drake_preflight_json(*preflight));
    });
    register_drake_documents_commands(table);
}

}  // namespace lumenook_desktop_lib::commands::runs

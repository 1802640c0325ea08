// The QuikPass fill start and reset, and the client list.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <common/http_status.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>
#include <common/text.hpp>
#include <common/utf8.hpp>

#include "commands/client_requests.hpp"
#include "commands/clients.hpp"
#include "commands/http.hpp"
#include "commands/overlay.hpp"
#include "commands/runs.hpp"
#include "host_work.hpp"
#include "logging/logging.hpp"
#include "sidecar_lifecycle.hpp"
#include "web_address.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module

namespace lumenook_desktop_lib::commands::clients {
namespace {

using namespace std::chrono_literals;
namespace common = lumenook::common;

// The sidecar's /cancel during a reset: its answer is not waited for long, and not read.
constexpr auto kSidecarCancelTimeout = 10s;

// ---- start_client_run -------------------------------------------------------------------------

struct StartRequest {
    std::string client_id;
    std::uint16_t tax_year = 0;
    bool sequential = false;
    std::optional<std::string> client_name;
    std::vector<std::string> form_codes;
};

AppResult<Json> start_client_run(AppHandle& app, AppState& state, const StartRequest& request) {
    auto idle = host_work::clear_local_active_run_if_sidecar_inactive(app, state);
    if (!idle) return tl::unexpected(idle.error());
    if (!*idle) return tl::unexpected(AppError::run("Another run is already active on this device"));
    host_work::clear_untracked_active_operation(state);
    if (auto cleared = clear_stale_backend_run_if_idle(app, state); !cleared) return tl::unexpected(cleared.error());

    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    const common::Json body = {{"clientId", request.client_id},
                               {"taxYear", request.tax_year},
                               {"platform", "drake_desktop"},
                               {"runKind", "quikpass_fill"},
                               {"formCodes", request.form_codes}};
    auto created = create_backend_run(app, *base, body, "Failed to create run");
    if (!created) return tl::unexpected(created.error());
    const auto& run = *created;

    // The run exists now: one that cannot take the slot is rejected rather than left assigned.
    if (auto claimed = host_work::acquire_drake_operation(state, state::ActiveOperationKind::Fill, run.runId); !claimed) {
        (void)reject_backend_run(app, run.runId, "operation lock unavailable");
        return tl::unexpected(claimed.error());
    }
    log.info("start_client_run: created run {} for client {}", run.runId.to_string(), run.clientId);
    state.last_run_review_target->set(state::OverlayReviewTarget{run.clientId, run.taxYear, request.client_name});
    overlay::exit_overlay_review(app);

    const runs::RunStartRequest start{run.runId, run.clientId, run.taxYear, run.platform, "1", request.sequential};
    if (auto started = runs::start_run_on_sidecar(app, state, start); !started) {
        auto& failure = started.error();
        if (!failure.rejected) (void)reject_backend_run(app, run.runId, "accept failed after run creation");
        host_work::release_drake_operation(app, state, run.runId);
        if (failure.sidecar_busy) return tl::unexpected(AppError::sidecar_busy(*failure.sidecar_busy));
        return tl::unexpected(std::move(failure.error));
    }
    Json answer_run = Json::object();
    answer_run["runId"] = run.runId.to_string();
    answer_run["clientId"] = run.clientId;
    answer_run["taxYear"] = run.taxYear;
    answer_run["platform"] = run.platform;
    answer_run["state"] = run.state;
    Json answer = Json::object();
    answer["accepted"] = true;
    answer["run"] = std::move(answer_run);
    return answer;
}

// ---- reset_quikpass_run_state ---------------------------------------------------------------------

// Asks the sidecar and the back end to stop `run_id`; nothing that comes back is read.
void cancel_everywhere(AppHandle& app, AppState& state, const Uuid& run_id) {
    const auto record = state.sidecar_slot->get();
    if (record.port && record.token) {
        const lumenook_desktop_lib::sidecar::SidecarEndpoint endpoint{*record.port, *record.token, record.pid.value_or(0)};
        (void)post_to_sidecar(app, endpoint, "/cancel", Json{{"run_id", run_id.to_string()}},
                              real_limit(app, kSidecarCancelTimeout));
    }
    if (auto base = http::backend_base_url()) {
        (void)http::send_authorized(
            app, backend_request(app, "POST", fmt::format("{}/api/desktop/runs/{}/cancel/", *base, run_id.to_string())));
    }
}

AppResult<void> reset_quikpass_run_state(AppHandle& app, AppState& state, const std::string& client_id,
                                         std::uint16_t tax_year, bool sequential) {
    if (const auto run = state.active_run->get()) cancel_everywhere(app, state, *run);

    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    const common::Json body = {{"clientId", client_id}, {"taxYear", tax_year}};
    auto response = http::send_authorized(app, backend_request(app, "POST", *base + "/api/desktop/runs/reset/", body.dump()));
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        return tl::unexpected(error::backend_response_error("Failed to reset QuikPass state", response->status, response->body));

    // The slots go whatever they hold: the sidecar's own lock keeps Drake from two runs at once while
    // the cancelled one is still ending.
    state.active_run->set(std::nullopt);
    state.active_operation->set(std::nullopt);
    state.run_status_cache->set(std::nullopt);
    sidecar_lifecycle::maybe_complete_deferred_sidecar_stop(app);
    if (!sequential) {
        if (auto hidden = overlay::hide_run_overlay_window(app, state); !hidden) return hidden;
        overlay::show_main_window(app);
    }
    log.info("reset_quikpass_run_state: cleared for client {} tax year {} sequential={}", client_id, tax_year, sequential);
    return {};
}

// ---- list_clients -----------------------------------------------------------------------------------

struct ListRequest {
    std::optional<std::uint16_t> tax_year;
    std::optional<std::string> search;
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> limit;
};

constexpr std::array<std::string_view, 5> kClientFields{"clientId", "email", "firstName", "lastName", "status"};

// One client item, or why it is dropped: the field's name only, never its value.
tl::expected<Json, std::string> read_client_item(const common::Json& item) {
    if (!item.is_object()) return tl::unexpected(std::string("not an object"));
    Json out = Json::object();
    for (const auto key : kClientFields) {
        auto it = item.find(key);
        if (it == item.end()) return tl::unexpected(common::missing_field(key));
        if (!it->is_string()) return tl::unexpected(fmt::format("invalid field `{}`: not a string", key));
        out[std::string(key)] = it->get<std::string>();
    }
    return out;
}

Json read_clients(const common::Json* clients) {
    Json out = Json::array();
    if (!clients || !clients->is_array()) return out;
    for (std::size_t i = 0; i < clients->size(); ++i) {
        auto item = read_client_item((*clients)[i]);
        if (item) out.push_back(std::move(*item));
        else log.warn("list_clients: dropped client item {}: {}", i, item.error());
    }
    return out;
}

Json read_tax_years(const common::Json* years) {
    Json out = Json::array();
    if (!years || !years->is_array()) return out;
    for (const auto& year : *years) {
        auto read = common::read_json_integer<std::uint16_t>(year);
        if (!read) return Json::array();
        out.push_back(*read);
    }
    return out;
}

Json read_pagination(const common::Json* pagination) {
    if (!pagination || !pagination->is_object()) return nullptr;
    Json out = Json::object();
    for (const char* key : {"totalClients", "totalPages", "currentPage", "pageSize"}) {
        auto it = pagination->find(key);
        if (it == pagination->end()) return nullptr;
        auto read = common::read_json_integer<std::uint32_t>(*it);
        if (!read) return nullptr;
        out[key] = *read;
    }
    for (const char* key : {"hasNext", "hasPrevious"}) {
        auto it = pagination->find(key);
        if (it == pagination->end() || !it->is_boolean()) return nullptr;
        out[key] = it->get<bool>();
    }
    return out;
}

AppResult<Json> list_clients(AppHandle& app, const ListRequest& request) {
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    std::vector<std::string> pairs;
    if (request.tax_year) pairs.push_back(fmt::format("tax_year={}", *request.tax_year));
    if (request.search) {
        const auto trimmed = common::text::trim_white_space(*request.search);
        if (!trimmed.empty()) pairs.push_back("search=" + web_address::form_encode(trimmed));
    }
    if (request.page) pairs.push_back(fmt::format("page={}", *request.page));
    pairs.push_back(fmt::format("limit={}", request.limit.value_or(25)));
    const auto url = fmt::format("{}/api/desktop/clients/?{}", *base, fmt::join(pairs, "&"));

    auto response = http::send_authorized(app, backend_request(app, "GET", url));
    if (!response) return tl::unexpected(response.error());
    if (!common::is_success_status(response->status))
        return tl::unexpected(
            AppError::network(fmt::format("Failed to list clients: {}", common::http_status_display(response->status))));
    auto body = common::parse_json(response->body);
    if (!body) return tl::unexpected(AppError::network(body.error().message));
    if (!body->is_object() || !body->contains("content"))
        return tl::unexpected(AppError::network("Missing content in client list response"));
    const auto& content = (*body)["content"];
    const auto part = [&](const char* key) -> const common::Json* {
        if (!content.is_object()) return nullptr;
        auto it = content.find(key);
        return it == content.end() ? nullptr : &*it;
    };
    Json answer = Json::object();
    answer["clients"] = read_clients(part("clients"));
    answer["availableTaxYears"] = read_tax_years(part("availableTaxYears"));
    answer["pagination"] = read_pagination(part("pagination"));
    return answer;
}

}  // namespace

void register_quikpass_commands(CommandTable& table) {
    table.add(
        "start_client_run", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year, std::optional<bool> sequential,
           std::optional<std::string> client_name, std::optional<std::vector<std::string>> form_codes) -> CommandResult {
            const StartRequest request{std::move(client_id), tax_year, sequential.value_or(false), std::move(client_name),
                                       form_codes.value_or(std::vector<std::string>{})};
            return from_app_result(start_client_run(ctx.app, ctx.app.state<AppState>(), request));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"), optional<bool>("sequential"),
        optional<std::string>("clientName"), optional<std::vector<std::string>>("formCodes"));
    table.add(
        "reset_quikpass_run_state", Execution::Async,
        [](CommandContext& ctx, std::string client_id, std::uint16_t tax_year, std::optional<bool> sequential) -> CommandResult {
            return from_app_result(
                reset_quikpass_run_state(ctx.app, ctx.app.state<AppState>(), client_id, tax_year, sequential.value_or(false)));
        },
        required<std::string>("clientId"), required<std::uint16_t>("taxYear"), optional<bool>("sequential"));
    table.add(
        "list_clients", Execution::Async,
        [](CommandContext& ctx, std::optional<std::uint16_t> tax_year, std::optional<std::string> search,
           std::optional<std::uint32_t> page, std::optional<std::uint32_t> limit) -> CommandResult {
            return from_app_result(list_clients(ctx.app, ListRequest{tax_year, std::move(search), page, limit}));
        },
        optional<std::uint16_t>("taxYear"), optional<std::string>("search"), optional<std::uint32_t>("page"),
        optional<std::uint32_t>("limit"));
}

}  // namespace lumenook_desktop_lib::commands::clients

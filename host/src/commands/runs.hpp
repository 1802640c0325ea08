#pragma once
// The host's run commands: starting a run that the back end assigned to this device on the sidecar
// (`accept_run`, `poll_next_run`, and `start_run_on_sidecar` for the client-run start), relaying the
// run's status (`get_run_status`), passing resume, cancel and reject on to the back end and the
// sidecar, and asking the sidecar whether Drake can be driven now (`check_drake_window`).
//
// Every body runs as a task of the shared runtime; any number may overlap. The state's guards are
// held only to copy or write a value, never across a request. Back-end requests go through
// `commands::http::send_authorized` (10 s to connect, 30 s in total); sidecar requests carry the
// sidecar token only after the listener check, each with its own time limit. Log target
// "lumenook_desktop_lib::commands::runs".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <common/http_client.hpp>

#include "../sidecar.hpp"  // the host-wide sidecar module, not commands/sidecar.hpp
#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"
#include "state.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::commands::runs {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::runs";

// The front end's context of a run (`accept_run`'s `context`): camelCase keys with snake_case
// aliases, or an array of the values in field order (five, or six with `sequential`). A field given
// under its key and its alias is refused. `run_id` and `schema_version` are read and not used.
struct FrontRunContext {
    Uuid run_id;
    std::string client_id;
    std::uint16_t tax_year = 0;
    std::string platform;
    std::string schema_version;
    bool sequential = false;

    static tl::expected<FrontRunContext, std::string> decode_arg(const Json& value);
    friend bool operator==(const FrontRunContext&, const FrontRunContext&) = default;
};

// The start sequence's input.
struct RunStartRequest {
    Uuid run_id;
    std::string client_id;
    std::uint16_t tax_year = 0;
    std::string platform;
    std::string schema_version;  // not used: the sidecar always receives "1"
    bool sequential = false;
};

// A failed start. `rejected` is true when the run had been accepted and the sequence has already
// asked the back end to reject it, so that a caller with its own clean-up does not reject it again.
struct RunStartFailure {
    AppError error;
    bool rejected = false;
    // The sidecar's "/run" answered 409 (Drake busy, a cancelled run still ending): its sentence,
    // for a caller that reports a busy sidecar as such.
    std::optional<std::string> sidecar_busy;
};

// Accepts the run at the back end for this device, fetches its automation token, records it as the
// local active run and hands it to the sidecar's "/run". A failure after the accept rejects the run
// once ("run start failed after accept: <error text>"); a failed "/run" empties the local active run
// again (only while it still holds this run).
tl::expected<void, RunStartFailure> start_run_on_sidecar(AppHandle& app, AppState& state, const RunStartRequest& request);

// The reply searched for a refusal sentence: when it is a JSON object, the first of "detail" and
// "message" whose value is a text gives it, untrimmed, unless that text is blank, which ends the
// search with none.
std::optional<std::string> backend_refusal_text(std::string_view body);

// The sidecar's readiness answer for Drake Tax.
struct DrakePreflight {
    bool ready = false;
    bool drakeOpen = false;
    bool returnOpen = false;
    bool setupAvailable = false;
    bool processRunning = false;
    std::string message;

    friend bool operator==(const DrakePreflight&, const DrakePreflight&) = default;
};
// Either spelling of each key; `processRunning` defaults to false, the rest are required; a field
// given twice, a wrong type or null refuses the body.
tl::expected<DrakePreflight, std::string> decode_drake_preflight(std::string_view body);
Json drake_preflight_json(const DrakePreflight& preflight);

// One request to the sidecar at `endpoint` with its own time limit (a JSON body when given), after the
// listener check that the port is the sidecar's own: the family's way to the sidecar.
tl::expected<lumenook::common::HttpResponse, lumenook::common::HttpError> send_sidecar(
    AppHandle& app, const lumenook_desktop_lib::sidecar::SidecarEndpoint& endpoint, std::string method, std::string_view path,
    const std::optional<Json>& body, std::chrono::milliseconds timeout);

// accept_run, poll_next_run, get_run_status, resume_run, cancel_run, reject_run, check_drake_window,
// and the Drake Documents commands of commands/runs_documents.hpp.
void register_runs_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::runs

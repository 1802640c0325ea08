#pragma once
// Client operations: the four commands that act on one client's return in Drake through the sidecar
// (`write_client_notes`, `print_client_1040`, `navigate_drake_form`, `open_client_return`), each
// carried as a back-end run of its own by one shared sequence (`run_drake_operation`); the QuikPass
// fill start and reset (`start_client_run`, `reset_quikpass_run_state`); and the client list
// (`list_clients`).
//
// The sequence creates a run, claims the device's Drake-operation slot for it, accepts it for this
// device, fetches its automation token and hands the operation to the sidecar. From the claim on,
// every way out gives the slot and the local run back and settles the back-end run: rejected before
// the accept, aborted after it, left alone only when the operation succeeded. Every request has a time
// limit (`ClientOperationLimits`), so that no hung back end or sidecar can hold the slot.
//
// Every body runs as a task of the shared runtime; any number may overlap. The slot's claim is the one
// exclusion between them. The state's guards are held only to copy or write a value, never across a
// request. Back-end requests go through `commands::http::send_authorized` (the 401 rule). Log target "lumenook_desktop_lib::commands::clients"; no log line carries a
// token, a note or a client's name.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"
#include "state.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::commands::clients {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::clients";

// How long the commands of this room wait, in the application clock's time (the HTTP client gets them
// in the machine's time). These defaults hold unless a `ClientOperationLimits` is managed on the
// application handle; a test manages shorter ones to reach its time-outs quickly.
struct ClientOperationLimits {
    std::chrono::milliseconds backend_connect{10'000};
    std::chrono::milliseconds backend_total{30'000};
    std::chrono::milliseconds form_call{300'000};    // the sidecar's write-notes and print-form
    std::chrono::milliseconds screen_call{120'000};  // the sidecar's navigate and open-return
};
// The managed limits, or the defaults.
ClientOperationLimits client_operation_limits(const AppHandle& app);

// The `content` of the back end's create-run reply; all five members required, others ignored.
struct CreateRunResponse {
    Uuid runId;
    std::string state;
    std::string clientId;
    std::uint16_t taxYear = 0;
    std::string platform;
};
tl::expected<CreateRunResponse, std::string> read_create_run_response(const Json& content);

// One member of the Drake-operation family: what differs between the four commands.
struct DrakeOperation {
    std::string_view label;  // "print-form": the word of the failure texts and reasons
    state::ActiveOperationKind kind = state::ActiveOperationKind::OpenReturn;
    std::string_view route;  // "/print-form"
    std::chrono::milliseconds budget{120'000};  // the application clock's time
    std::string_view failure_context;  // for a failure status of the sidecar
    std::string timeout_message;
    bool brings_main_forward = false;
};

// A readable sidecar reply as its member reads it.
struct OperationReply {
    Json answer;               // the command's result
    bool success = false;
    std::string abort_reason;  // sent when `success` is false
    std::string success_line;  // the INFO line written when `success` is true
};
using ReplyReader = std::function<tl::expected<OperationReply, std::string>(std::string_view body)>;

// The whole sequence for one member: `extra` holds the member's own body keys, appended in order to
// the common ones.
AppResult<Json> run_drake_operation(AppHandle& app, AppState& state, const DrakeOperation& operation,
                                    const std::string& client_id, std::uint16_t tax_year, const Json& extra,
                                    const ReplyReader& read_reply);

// Rejects the back end's active run of this device when no local run is recorded and the run names
// no other device. Fails only when the active-run request or the reject gets no answer (or no token).
AppResult<void> clear_stale_backend_run_if_idle(AppHandle& app, AppState& state);
// POST reject/ with {"reason"}; a refusal is logged at WARN and counts as done.
AppResult<void> reject_backend_run(AppHandle& app, const Uuid& run_id, const std::string& reason);
// reject_backend_run (result ignored), then the slot and the local run given back.
void reject_and_release_operation(AppHandle& app, AppState& state, const Uuid& run_id, const std::string& reason);
// POST abort/ with {"reason"} (result ignored, a refusal logged), then the slot and the local run given back.
void abort_backend_run(AppHandle& app, AppState& state, const Uuid& run_id, const std::string& reason);

// The sidecar's replies: `success` required, a key given twice refuses the body.
struct OpenReturnResult {
    bool success = false;
    std::string message;
    std::string pauseRuleId;  // "" when absent
};
tl::expected<OpenReturnResult, std::string> read_open_return_result(std::string_view body);
Json open_return_result_json(const OpenReturnResult& result);

struct NavigateResult {
    bool success = false;
    std::string message;
};
tl::expected<NavigateResult, std::string> read_navigate_result(std::string_view body);

struct WriteNotesResult {
    bool success = false;
    std::vector<std::string> writtenNoteIds;
    std::string errorMessage;
    bool capacityReached = false;
};
tl::expected<WriteNotesResult, std::string> read_write_notes_result(std::string_view body);
Json write_notes_result_json(const WriteNotesResult& result);

// One review note as the front end sends it; `updatedAt` absent or null is left out toward the sidecar.
struct ReviewNoteInput {
    std::string noteId;
    std::string screenCode;
    std::string label;
    std::string text;
    std::optional<std::string> updatedAt;

    static tl::expected<ReviewNoteInput, std::string> decode_arg(const Json& value);
};

// write_client_notes, print_client_1040, navigate_drake_form, open_client_return, start_client_run,
// reset_quikpass_run_state, list_clients.
void register_clients_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::clients

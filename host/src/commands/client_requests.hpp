#pragma once
// Inside the client-operations room only: what its two source files share (the room's logger, the
// create-run request, the active-run reply's reading) and the registration of the QuikPass and
// client-list commands.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <common/http_client.hpp>
#include <common/json.hpp>

#include "app.hpp"
#include "commands/clients.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "uuid.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module

namespace lumenook_desktop_lib::commands::clients {

inline const logging::Logger log{kLogTarget};

// A JSON request to the back end (`json_request`) within the room's back-end limits.
lumenook::common::HttpRequest backend_request(const AppHandle& app, std::string method, std::string url,
                                              std::string body = {});

// `d` of the application clock's time in the machine's time.
std::chrono::milliseconds real_limit(const AppHandle& app, std::chrono::milliseconds d);

// A JSON POST to the sidecar at `endpoint`, within `timeout` (the machine's time), sent only once the
// listener check passed.
tl::expected<lumenook::common::HttpResponse, lumenook::common::HttpError> post_to_sidecar(
    AppHandle& app, const lumenook_desktop_lib::sidecar::SidecarEndpoint& endpoint, std::string_view path,
    const Json& body, std::chrono::milliseconds timeout);

// POST "{base}/api/desktop/runs/" with `body` (keys in byte order) and the reading of its reply:
// Network for no answer or a 2xx body that is not JSON, backend_response_error with `context` for a
// failure status, Run for a missing `content` or one that is not a CreateRunResponse.
AppResult<CreateRunResponse> create_backend_run(AppHandle& app, const std::string& base,
                                                const lumenook::common::Json& body, const std::string& context);

// The run of an active-run reply ({"content": {"run": {"runId" | "run_id", ...}}}) and the device
// it names ("deviceId" or "device_id"), or none.
struct ActiveBackendRun {
    Uuid run_id;
    std::optional<std::string> device_id;
};
std::optional<ActiveBackendRun> active_run_of_reply(const lumenook::common::Json& reply);

// start_client_run, reset_quikpass_run_state, list_clients.
void register_quikpass_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::clients

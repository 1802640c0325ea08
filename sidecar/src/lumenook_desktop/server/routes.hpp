#pragma once
// The sidecar's loopback HTTP API: every route checks the bearer token before anything else, answers
// JSON objects, and refuses bad bodies with 422 and a list of field errors.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <common/clock.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/server/models.hpp"
#include "lumenook_desktop/server/models_documents.hpp"
#include "lumenook_desktop/server/state.hpp"

namespace httplib {
class Server;
}

namespace lumenook_desktop::server::routes {

inline constexpr double PREFLIGHT_ENDPOINT_TIMEOUT_SECONDS = 10.0;
// Requests waiting for the readiness check at one time (half the request threads); more are refused
// with 429, so that a Drake that does not answer cannot keep /health and /status waiting.
inline constexpr int PREFLIGHT_MAX_WAITING = 4;

// The largest request body any route takes, refused with 413 from its Content-Length before it is read.
// The largest legitimate body is a /write-notes with a client's review notes: a few hundred notes of a
// few KiB each, about 1 MiB. /run carries only the run's context (under 1 KiB; its form payloads come
// from the back end, not from the host), and the other routes take a few hundred bytes. 8 MiB leaves
// that largest body eight times over.
inline constexpr std::size_t MAX_REQUEST_BODY_BYTES = 8 * 1024 * 1024;
// The Drake layer's readiness check answers the same sentence when its dialog scan could not look.
inline constexpr std::string_view PREFLIGHT_TIMEOUT_MESSAGE = automation::drake::MSG_PREFLIGHT_TIMED_OUT;

// What a single operation's runner is handed besides its request and the adapter registry. Only the
// inputs its route gives are set.
struct OperationTools {
    std::function<void(std::optional<std::string>)> set_detail;  // the step text /status shows
    std::function<bool()> cancel_requested;                       // set by /cancel during the operation
    // A share of the Drake hold for a worker thread that may still drive Drake after a time-out reply:
    // the hold stays taken until the last share is dropped.
    std::function<std::shared_ptr<void>()> keep_hold;
};

template <class Request, class Result>
using Runner = std::function<Result(const Request&, const adapters::AdapterRegistry&, const OperationTools&)>;

// The runners of the single-operation routes. A route whose runner is not part of the build answers 501.
struct SingleOperations {
    Runner<models::OpenReturnRequest, models::OperationResult> execute_open_return;
    Runner<models::PrintFormRequest, models::PrintFormResult> execute_print_form;
    Runner<models::WriteNotesRequest, models::WriteNotesResult> execute_write_notes;
    Runner<models::NavigateRequest, models::OperationResult> execute_navigate;
    Runner<models::Capture1040Request, models::Capture1040Result> execute_capture_1040;
    Runner<models::DocumentsSyncRequest, models::DocumentsSyncResult> documents_sync;
    Runner<models::DocumentsPlatformRequest, models::PortalAccountsResult> documents_accounts_list;
    Runner<models::DocumentsPlatformRequest, models::DocumentsCloseResult> documents_close;
    Runner<models::DocumentsPlatformRequest, models::PortalsSignInResult> documents_portals_sign_in;
};

struct RouteDependencies {
    std::string token;  // SIDECAR_TOKEN, read once at start; never logged
    std::shared_ptr<const adapters::AdapterRegistry> registry;
    bool uia_available = false;  // UIA_AVAILABLE
    std::shared_ptr<lumenook::common::Clock> clock;
    std::function<std::string()> fingerprint;                    // code_fingerprint()
    std::function<std::optional<std::string>()> stale_source;    // stale_source_message()
    std::shared_ptr<state::ProcessState> state;
    state::RunStarter run_starter;  // creates a run's back-end client and worker
    SingleOperations operations;
    std::size_t max_body_bytes = MAX_REQUEST_BODY_BYTES;  // smaller in tests
};

// Compares a presented credential with the process token in time that does not depend on where they
// differ.
bool token_matches(std::string_view presented, std::string_view expected);

void register_routes(httplib::Server& server, RouteDependencies deps);

}  // namespace lumenook_desktop::server::routes

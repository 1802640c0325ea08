#pragma once
// How a Document Drop request travels: an authorised back-end call (bearer token, one forced refresh
// and resend on 401) with time-outs that fit an upload of tens of megabytes, and the reading of any
// answer into its status and JSON body. Nothing here judges an answer or logs anything; no text it
// gives back holds a token, a password or a file's content.
//
// Threading: any thread; each call builds its own HTTP client and shares only the credential store.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <common/clock.hpp>
#include <common/http_client.hpp>
#include <tl/expected.hpp>

#include "document_drop/json_record.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

// What a completed request yields, whatever its status.
struct BackendReply {
    std::uint16_t status = 0;
    Json body;
};

// What a request without a usable answer yields; `transport` when reaching the back end or reading its
// answer failed (a time-out included), so the request may or may not have been carried out.
struct BackendRequestError {
    std::string message;
    bool transport = false;
};

using BackendResult = tl::expected<BackendReply, BackendRequestError>;

// The bounds of one request, in the application clock's time. The total grows with the body, so a
// large upload on a slow line is not cut off while it still moves.
struct TransferTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds stall{60'000};       // no byte moved either way
    std::chrono::milliseconds total_base{120'000};
    std::uint64_t slowest_bytes_per_second = 128 * 1024;

    std::chrono::milliseconds total_for(std::uint64_t body_bytes) const;
};

// The answer read: status, body text decoded by the charset of its Content-Type (UTF-8 when none;
// undecodable bytes replaced), parsed as JSON, or {"message": "non_json_response"} when it is not JSON.
BackendReply classify_backend_response(const lumenook::common::HttpResponse& response);

// A command error of the sending as the client's error: its display text, transport for Network.
BackendRequestError backend_request_error_from_app_error(const AppError& error);

// How a request reaches the back end: the configured base address (https, or http for a loopback host
// only: anything else sends nothing) and the host's authorised call (bearer token, one forced refresh
// and resend on 401). Start-up hands in the host's own (`commands::http::document_drop_backend_transport`),
// so that Document Drop never reaches into the command layer.
struct BackendTransport {
    std::function<AppResult<std::string>()> base_url;
    std::function<AppResult<lumenook::common::HttpResponse>(lumenook::common::HttpRequest)> send_authorized;
};

struct TransferOptions {
    TransferTimeouts timeouts;
    // Asked while the transfer runs; true ends it (a transport failure): the worker's stop.
    std::function<bool()> abort_requested;
};

// POST of a compact JSON body to base + path, and GET of base + path. `clock` converts the time-outs
// into the machine's time.
BackendResult post_backend_json(const BackendTransport& transport, const lumenook::common::Clock& clock,
                                std::string_view path, std::string body, const TransferOptions& options);
BackendResult get_backend_json(const BackendTransport& transport, const lumenook::common::Clock& clock,
                               std::string_view path, const TransferOptions& options);

}  // namespace lumenook_desktop_lib::document_drop::sync

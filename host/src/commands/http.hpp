#pragma once
// What every back-end call of the host is built from: the base address, the bearer header and the
// rule that an authorised call answered 401 is refreshed and sent once more.
#include <memory>
#include <string>
#include <string_view>

#include <common/http_client.hpp>

#include "app.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::sync {
struct BackendTransport;
}

namespace lumenook_desktop_lib::commands::http {

inline constexpr std::string_view kBackendUrlVariable = "LUMENOOK_BACKEND_URL";
inline constexpr std::string_view kDefaultBackendUrl = "https://api.lumenook.com";

// `LUMENOOK_BACKEND_URL` verbatim when it is set and valid UTF-8, else the production address. Paths
// are appended directly. The address must be https; plain http is accepted only for a loopback host,
// so that tokens and passwords never cross a network unencrypted.
AppResult<std::string> backend_base_url();

// "Bearer " followed by the token.
std::string bearer(std::string_view token);

// A new client for one back-end call. It never follows a redirect: a redirect would resend the
// request's body (a password, a refresh token) to wherever it points.
std::shared_ptr<lumenook::common::HttpClient> new_http_client();

// A transport failure as the command error.
AppError network_error(const lumenook::common::HttpError& error);

enum class TokenSource {
    Stored,         // the stored token as it is (`require_access_token`)
    RefreshedFirst  // refreshed first when about to expire (`access_token_for_request`)
};

// An authorised back-end call: the request goes out with the access token; an answer of exactly 401
// makes one forced refresh and one resend with the new token, whose answer is final.
AppResult<lumenook::common::HttpResponse> send_authorized(AppHandle& app, lumenook::common::HttpRequest request,
                                                          TokenSource source = TokenSource::Stored);

// The two calls above as Document Drop's sync takes them (that room does not include this one).
::lumenook_desktop_lib::document_drop::sync::BackendTransport document_drop_backend_transport(AppHandle& app);

}  // namespace lumenook_desktop_lib::commands::http

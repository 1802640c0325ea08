#pragma once
// The sign-in session: password and browser hand-off sign-in, sign-out, the sign-in state shown to the
// page, and the access token with its single-flight refresh.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "app.hpp"
#include "auth_storage.hpp"
#include "commands/command_table.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "error.hpp"
#include "platform/settings_store.hpp"

namespace lumenook_desktop_lib::commands::auth {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::auth";
// A token is renewed when it expires within this many seconds.
inline constexpr std::int64_t kExpiryMarginSecs = 300;
inline constexpr int kClaimAttempts = 90;
inline constexpr std::chrono::seconds kClaimInterval{2};

inline constexpr std::string_view kWebAppUrlVariable = "LUMENOOK_WEB_APP_URL";
inline constexpr std::string_view kDefaultWebAppUrl = "https://app.lumenook.com";

inline constexpr std::string_view kRefreshRejected = "Refresh token expired or revoked — please log in again";

// The one argument of `desktop_login`, under the key `credentials`.
struct LoginCredentials {
    std::string email;
    std::string password;
    std::optional<std::string> business_slug;

    static tl::expected<LoginCredentials, std::string> decode_arg(const Json& value);
};

struct BusinessChoice {
    std::string slug;
    std::string name;
};

// ---- tokens ---------------------------------------------------------------------------------------

// True unless the token's payload carries an integer "exp" more than 300 seconds after `now`.
bool access_token_needs_refresh(std::string_view token, lumenook::common::SystemTime now);

// The stored access token; Auth "Not authenticated" when nobody is signed in.
AppResult<std::string> require_access_token(AppHandle& app);
// A token that does not expire within 300 seconds, refreshing first when needed.
AppResult<std::string> access_token_for_request(AppHandle& app);
// Exchanges the refresh token for a new pair, one refresh at a time. Without `force`, a token that is
// still good is kept; with it, a token that another refresh replaced while this one waited is kept.
AppResult<void> refresh_desktop_tokens(AppHandle& app, bool force);

// The Document Drop tenant that stops being the active one gives back its claims (the outgoing tenant
// release: unattempted in-flight operations planned again, active inbox claims released).
AppResult<void> release_outgoing_tenant(AppHandle& app, const document_drop::persistence::TenantScope& tenant);
// The release, when a sign-in answers another user or business than `outgoing` (all three present,
// byte-wise comparison); else nothing.
AppResult<void> release_outgoing_tenant_if_changed(AppHandle& app,
                                                   const std::optional<document_drop::persistence::TenantScope>& outgoing,
                                                   const std::optional<std::string>& new_user_id,
                                                   const std::optional<std::string>& new_business_id);

// `device_id` of "auth.dat", created (a new random UUID, saved) when there is none.
AppResult<std::string> get_or_create_device_id(platform::SettingsStore& store);

// ---- sign-in state ----------------------------------------------------------------------------------

// {isAuthenticated, email, businessSlug, deviceId, userId, businessId, businessName, storageAvailable}.
Json build_auth_state(AppHandle& app, const platform::SettingsStore& store);

// Writes `record` as a new sign-in record of envelope version 1; an empty e-mail is stored as none.
// The caller holds the refresh lock.
AppResult<void> store_sign_in_credentials(AppHandle& app, auth_storage::StoredCredentials record);

// ---- commands -------------------------------------------------------------------------------------

AppResult<Json> desktop_login(AppHandle& app, const LoginCredentials& credentials);
AppResult<Json> desktop_google_login(AppHandle& app);
AppResult<void> desktop_logout(AppHandle& app);
AppResult<Json> get_auth_state(AppHandle& app);
AppResult<std::string> get_access_token(AppHandle& app);
AppResult<std::string> force_refresh_access_token(AppHandle& app);
AppResult<Json> desktop_refresh_token(AppHandle& app);

// `LUMENOOK_WEB_APP_URL` verbatim when set and valid UTF-8, else the production web application.
std::string web_app_base_url();
// "{web app}/desktop-auth?device_id={}&state={}", both values percent-encoded.
std::string handoff_page_address(std::string_view web_app, std::string_view device_id, std::string_view state);

// Registers `desktop_login`, `desktop_google_login`, `desktop_logout`, `get_auth_state`,
// `get_access_token`, `force_refresh_access_token` and `desktop_refresh_token`.
void register_auth_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::auth

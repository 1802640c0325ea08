#include "commands/auth.hpp"

#include <cstdlib>
#include <variant>

#include <common/base64url.hpp>
#include <common/http_status.hpp>
#include <common/json.hpp>
#include <common/random.hpp>
#include <common/utf8.hpp>
#include <fmt/format.h>

#include "commands/browser.hpp"
#include "commands/http.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/presence_watcher.hpp"
#include "document_drop/sync/tenant_release.hpp"
#include "logging/logging.hpp"
#include "state.hpp"
#include "web_address.hpp"

namespace lumenook_desktop_lib::commands::auth {
namespace {

namespace common = lumenook::common;
using auth_storage::StoredCredentials;

const logging::Logger log{kLogTarget};

// One refresh, sign-in write or sign-out clear at a time, across the process. Waiters are served in
// arrival order.
state::FairLocked<std::monostate>& refresh_lock() {
    static state::FairLocked<std::monostate> lock;
    return lock;
}

logging::Fields err_field(const AppError& error) { return {{"err", error.display()}}; }

std::optional<std::string> text_member(const common::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// A POST of a JSON object to the back end, without an `Authorization` header.
AppResult<common::HttpResponse> post_unauthorized(std::string_view path, const Json& body) {
    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    auto response = http::new_http_client()->send(common::json_request("POST", *base + std::string(path), body.dump()));
    if (!response) return tl::unexpected(http::network_error(response.error()));
    return std::move(*response);
}

AppResult<common::Json> parse_body(const common::HttpResponse& response) {
    auto parsed = common::parse_json(response.body);
    if (!parsed) return tl::unexpected(AppError::network(parsed.error().message));
    return std::move(*parsed);
}

// The token pair and identity of a sign-in answer, read at the top level; members that are absent or
// not texts count as absent.
AppResult<StoredCredentials> read_issued_tokens(const common::Json& body) {
    StoredCredentials tokens;
    auto access = text_member(body, "access_token");
    if (!access) return tl::unexpected(AppError::auth("Missing access_token in response"));
    auto refresh = text_member(body, "refresh_token");
    if (!refresh) return tl::unexpected(AppError::auth("Missing refresh_token in response"));
    tokens.access = std::move(*access);
    tokens.refresh = std::move(*refresh);
    tokens.business_slug = text_member(body, "business_slug");
    tokens.user_id = text_member(body, "user_id");
    tokens.business_id = text_member(body, "business_id");
    tokens.business_name = text_member(body, "business_name");
    tokens.email = text_member(body, "email");
    return tokens;
}

// Stores a sign-in's new record under the refresh lock; `command` names the failure's log line.
AppResult<void> store_issued_tokens(AppHandle& app, StoredCredentials record, std::string_view command) {
    auto guard = refresh_lock().lock();
    auto stored = store_sign_in_credentials(app, std::move(record));
    if (!stored) {
        log.warn(err_field(stored.error()), "{}: storing credentials failed after tokens were issued", command);
    }
    return stored;
}

// Document Drop moves to the tenant now signed in, in a task of its own; its failure is only logged.
void spawn_document_drop_follow_up(AppHandle& app, std::string_view failure_message) {
    app.runtime().spawn([&app, failure_message = std::string(failure_message)] {
        if (auto moved = document_drop::runtime::document_drop_lifecycle_login(app); !moved)
            log.warn(err_field(moved.error()), "{}", failure_message);
    });
}

// Nobody is signed in any more: files dropped from now on are counted for the sign-in prompt.
void start_signed_out_watch(AppHandle& app) {
    if (auto started = document_drop::runtime::start_signed_out_presence_watcher(app); !started)
        log.warn(err_field(started.error()), "Document Drop presence watcher start after sign-out failed");
}

// Releases the earlier sign-in's tenant when the new tokens name another one; `command` names the
// failure's log line.
AppResult<void> release_before_storing(AppHandle& app, const StoredCredentials& tokens, std::string_view command) {
    auto released =
        release_outgoing_tenant_if_changed(app, document_drop::runtime::active_tenant_identity(app), tokens.user_id,
                                           tokens.business_id);
    if (!released) log.warn(err_field(released.error()), "{}: tenant release failed after tokens were issued", command);
    return released;
}

Json authenticated(AppHandle& app, const platform::SettingsStore& store) {
    Json out = Json::object();
    out["result"] = "Authenticated";
    out["authState"] = build_auth_state(app, store);
    return out;
}

std::optional<std::string> env_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !common::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

tl::expected<LoginCredentials, std::string> LoginCredentials::decode_arg(const Json& value) {
    if (!value.is_object()) return tl::unexpected(invalid_type(value, "struct LoginCredentials"));
    LoginCredentials out;
    for (const auto& [key, target] : {std::pair<const char*, std::string*>{"email", &out.email},
                                      {"password", &out.password}}) {
        const auto it = value.find(key);
        if (it == value.end()) return tl::unexpected(fmt::format("missing field `{}`", key));
        if (!it->is_string()) return tl::unexpected(invalid_type(*it, "a string"));
        *target = it->get<std::string>();
    }
    if (const auto it = value.find("businessSlug"); it != value.end() && !it->is_null()) {
        if (!it->is_string()) return tl::unexpected(invalid_type(*it, "a string"));
        out.business_slug = it->get<std::string>();
    }
    return out;
}

// ---- tokens -----------------------------------------------------------------------------------------

bool access_token_needs_refresh(std::string_view token, common::SystemTime now) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return true;
    auto payload = token.substr(first + 1);
    payload = payload.substr(0, payload.find('.'));
    const auto bytes = common::base64url_decode(payload);
    if (!bytes) return true;
    const auto claims = common::parse_json(*bytes);
    if (!claims || !claims->is_object()) return true;
    const auto exp = claims->find("exp");
    // A whole number above the signed 64-bit range counts as no usable "exp".
    if (exp == claims->end() || !exp->is_number_integer() ||
        (exp->is_number_unsigned() && exp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        return true;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t current = seconds < 0 ? 0 : seconds;
    return exp->get<std::int64_t>() <= current + kExpiryMarginSecs;
}

AppResult<std::string> require_access_token(AppHandle& app) {
    auto storage = auth_storage::credential_storage(app);
    if (!storage) return tl::unexpected(storage.error());
    auto record = auth_storage::load_stored_credentials(**storage);
    if (!record) return tl::unexpected(auth_storage::storage_error_to_app_error(record.error()));
    if (!*record) return tl::unexpected(AppError::auth("Not authenticated"));
    return (*record)->access;
}

AppResult<std::string> access_token_for_request(AppHandle& app) {
    auto token = require_access_token(app);
    if (!token) return token;
    if (!access_token_needs_refresh(*token, app.clock().system_now())) return token;
    if (auto refreshed = refresh_desktop_tokens(app, false); !refreshed) return tl::unexpected(refreshed.error());
    return require_access_token(app);
}

AppResult<void> refresh_desktop_tokens(AppHandle& app, bool force) {
    const auto before = require_access_token(app);
    auto guard = refresh_lock().lock();

    const auto now = require_access_token(app);
    if (force) {
        if (before && now && *now != *before) return {};
    } else if (now && !access_token_needs_refresh(*now, app.clock().system_now())) {
        return {};
    }

    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    auto storage = auth_storage::credential_storage(app);
    if (!storage) return tl::unexpected(storage.error());
    auto loaded = auth_storage::load_stored_credentials(**storage);
    if (!loaded) return tl::unexpected(auth_storage::storage_error_to_app_error(loaded.error()));
    if (!*loaded) return tl::unexpected(AppError::auth("No refresh token stored"));
    const StoredCredentials old = **loaded;
    auto device_id = auth_storage::device_id_or_error(auth_storage::stored_device_id(**store));
    if (!device_id) return tl::unexpected(device_id.error());

    Json body = Json::object();
    body["refresh_token"] = old.refresh;
    body["device_id"] = *device_id;
    auto response = post_unauthorized("/api/desktop/auth/refresh/", body);
    if (!response) return tl::unexpected(response.error());

    const int status = response->status;
    if (status == 401 || status == 403) {
        // Document Drop signs out while the record still names its tenant.
        if (auto signed_out = document_drop::runtime::document_drop_lifecycle_logout(app); !signed_out)
            log.warn(err_field(signed_out.error()), "Document Drop lifecycle after refresh rejection failed");
        if (auto cleared = auth_storage::clear_credentials(**storage); !cleared) {
            return tl::unexpected(auth_storage::storage_error_to_app_error(cleared.error()));
        }
        if (auto saved = (*store)->save(); !saved) return tl::unexpected(AppError::store(saved.error().message));
        start_signed_out_watch(app);
        return tl::unexpected(AppError::auth(std::string(kRefreshRejected)));
    }
    if (status < 200 || status > 299) {
        const auto shown = common::http_status_display(status);
        log.warn("refresh_desktop_tokens: transient failure ({}) — keeping stored tokens", shown);
        return tl::unexpected(AppError::network(fmt::format("Token refresh failed with status {}", shown)));
    }

    auto answer = parse_body(*response);
    if (!answer) return tl::unexpected(answer.error());
    auto access = text_member(*answer, "access_token");
    if (!access) return tl::unexpected(AppError::auth("Missing access_token"));
    auto refresh = text_member(*answer, "refresh_token");
    if (!refresh) return tl::unexpected(AppError::auth("Missing refresh_token"));

    StoredCredentials next = old;
    next.access = std::move(*access);
    next.refresh = std::move(*refresh);
    for (const auto& [key, field] :
         {std::pair<const char*, std::optional<std::string> StoredCredentials::*>{"user_id", &StoredCredentials::user_id},
          {"business_id", &StoredCredentials::business_id},
          {"business_slug", &StoredCredentials::business_slug},
          {"business_name", &StoredCredentials::business_name}}) {
        if (auto value = text_member(*answer, key)) next.*field = std::move(*value);
    }
    if (auto saved = auth_storage::save_credentials(**storage, next); !saved) {
        // The back end has already rotated the pair; the old one is useless now.
        (void)auth_storage::clear_credentials(**storage);
        return tl::unexpected(auth_storage::storage_error_to_app_error(saved.error()));
    }

    // A value missing on either side is no change.
    const auto changed = [](const std::optional<std::string>& before, const std::optional<std::string>& after) {
        return before && after && *before != *after;
    };
    if (!changed(old.user_id, next.user_id) && !changed(old.business_id, next.business_id)) return {};
    if (old.user_id && old.business_id) {
        if (const auto device = Uuid::parse(*device_id)) {
            if (auto released = release_outgoing_tenant(app, {*old.user_id, *old.business_id, *device}); !released)
                log.warn(err_field(released.error()), "Document Drop outgoing tenant release on refresh failed");
        }
    }
    spawn_document_drop_follow_up(app, "Document Drop lifecycle after refresh tenant change failed");
    return {};
}

AppResult<void> release_outgoing_tenant(AppHandle& app, const document_drop::persistence::TenantScope& tenant) {
    return document_drop::sync::release_outgoing_tenant(app, tenant);
}

AppResult<void> release_outgoing_tenant_if_changed(AppHandle& app,
                                                   const std::optional<document_drop::persistence::TenantScope>& outgoing,
                                                   const std::optional<std::string>& new_user_id,
                                                   const std::optional<std::string>& new_business_id) {
    if (!outgoing || !new_user_id || !new_business_id) return {};
    if (*new_user_id == outgoing->account_id && *new_business_id == outgoing->business_id) return {};
    return release_outgoing_tenant(app, *outgoing);
}

AppResult<std::string> get_or_create_device_id(platform::SettingsStore& store) {
    if (auto existing = auth_storage::stored_device_id(store)) return *existing;
    const auto previous = store.get(auth_storage::kDeviceIdKey);
    auto id = common::uuid_v4();
    store.set(auth_storage::kDeviceIdKey, id);
    if (auto saved = store.save(); !saved) {
        // The id only counts once it is on disk.
        if (previous) store.set(auth_storage::kDeviceIdKey, *previous);
        else store.remove(auth_storage::kDeviceIdKey);
        return tl::unexpected(AppError::store(saved.error().message));
    }
    return id;
}

// ---- sign-in state ------------------------------------------------------------------------------------

Json build_auth_state(AppHandle& app, const platform::SettingsStore& store) {
    std::optional<StoredCredentials> record;
    if (auto storage = auth_storage::credential_storage(app)) {
        if (auto loaded = auth_storage::load_stored_credentials(**storage)) record = *loaded;
    }
    const auto status = auth_storage::storage_status(app);
    const auto member = [&](std::optional<std::string> StoredCredentials::*field) {
        return record ? text_or_null((*record).*field) : Json(nullptr);
    };
    Json out = Json::object();
    out["isAuthenticated"] = record.has_value();
    out["email"] = member(&StoredCredentials::email);
    out["businessSlug"] = member(&StoredCredentials::business_slug);
    out["deviceId"] = text_or_null(auth_storage::stored_device_id(store));
    out["userId"] = member(&StoredCredentials::user_id);
    out["businessId"] = member(&StoredCredentials::business_id);
    out["businessName"] = member(&StoredCredentials::business_name);
    out["storageAvailable"] = status ? status->storage_available : true;
    return out;
}

AppResult<void> store_sign_in_credentials(AppHandle& app, StoredCredentials record) {
    auto storage = auth_storage::credential_storage(app);
    if (!storage) return tl::unexpected(storage.error());
    if (record.email && record.email->empty()) record.email.reset();
    record.version = 1;
    if (auto saved = auth_storage::save_credentials(**storage, record); !saved) {
        return tl::unexpected(auth_storage::storage_error_to_app_error(saved.error()));
    }
    return {};
}

// ---- commands -------------------------------------------------------------------------------------

AppResult<Json> desktop_login(AppHandle& app, const LoginCredentials& credentials) {
    const auto& email = credentials.email;
    log.info("desktop_login: attempting login for {}", email);
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    auto device_id = get_or_create_device_id(**store);
    if (!device_id) return tl::unexpected(device_id.error());

    Json body = Json::object();
    body["email"] = email;
    body["password"] = credentials.password;
    body["business_slug"] = text_or_null(credentials.business_slug);
    body["device_id"] = *device_id;
    auto response = post_unauthorized("/api/desktop/auth/login/", body);
    if (!response) return tl::unexpected(response.error());

    const int status = response->status;
    if (status == 401) {
        log.info("desktop_login: rejected (401) for {}", email);
        return tl::unexpected(AppError::auth("Invalid credentials"));
    }
    if (status == 403) {
        log.warn("desktop_login: access denied (403) for {}", email);
        return tl::unexpected(AppError::auth("Account access denied — check your role or plan"));
    }
    if (status >= 300 && status <= 399) {
        auto answer = parse_body(*response);
        if (!answer) return tl::unexpected(answer.error());
        Json businesses = Json::array();
        if (answer->is_object() && answer->contains("businesses") && (*answer)["businesses"].is_array()) {
            for (const auto& item : (*answer)["businesses"]) {
                auto slug = text_member(item, "slug");
                auto name = text_member(item, "name");
                if (slug && name) businesses.push_back(Json{{"slug", *slug}, {"name", *name}});
            }
        }
        Json out = Json::object();
        out["result"] = "BusinessSelectionRequired";
        out["businesses"] = std::move(businesses);
        return out;
    }
    if (status != 200) {
        log.warn("desktop_login: unexpected status {}", status);
        return tl::unexpected(AppError::network(fmt::format("Unexpected status code: {}", status)));
    }

    auto answer = parse_body(*response);
    if (!answer) return tl::unexpected(answer.error());
    if (answer->is_object() && answer->value("email_verification_required", common::Json()) == common::Json(true)) {
        log.info("desktop_login: email verification required for {}", email);
        Json out = Json::object();
        out["result"] = "EmailVerificationRequired";
        out["email"] = text_member(*answer, "email").value_or(email);
        return out;
    }
    auto tokens = read_issued_tokens(*answer);
    if (!tokens) return tl::unexpected(tokens.error());

    tokens->email = email;  // the address the preparer entered, not the answer's
    if (auto released = release_before_storing(app, *tokens, "desktop_login"); !released) {
        return tl::unexpected(released.error());
    }
    if (auto stored = store_issued_tokens(app, std::move(*tokens), "desktop_login"); !stored) {
        return tl::unexpected(stored.error());
    }
    log.info("desktop_login: success for {}", email);
    spawn_document_drop_follow_up(app, "Document Drop lifecycle after login failed");
    return authenticated(app, **store);
}

AppResult<Json> desktop_google_login(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    auto device_id = get_or_create_device_id(**store);
    if (!device_id) return tl::unexpected(device_id.error());
    const auto state = common::uuid_v4();
    if (auto opened = browser::open_allowed_url(app, handoff_page_address(web_app_base_url(), *device_id, state));
        !opened) {
        return tl::unexpected(opened.error());
    }
    log.info("desktop_google_login: opened browser handoff, polling for tokens");

    auto base = http::backend_base_url();
    if (!base) return tl::unexpected(base.error());
    Json body = Json::object();
    body["device_id"] = *device_id;
    body["state"] = state;
    const auto client = http::new_http_client();
    const auto request = common::json_request("POST", *base + "/api/desktop/auth/google-claim/", body.dump());

    std::optional<common::HttpResponse> completed;
    for (int attempt = 0; !completed; ++attempt) {
        if (attempt == kClaimAttempts) return tl::unexpected(AppError::auth("Google sign-in timed out — please try again"));
        if (!app.clock().sleep_for(kClaimInterval, app.runtime().stop_token())) {
            return tl::unexpected(AppError::internal("Google sign-in stopped: the application is closing"));
        }
        auto response = client->send(request);
        if (!response) {
            log.warn("desktop_google_login: poll request failed: {}", response.error().message);
            continue;
        }
        if (response->status == 404) continue;
        if (response->status == 403) return tl::unexpected(AppError::auth("Device mismatch during Google sign-in"));
        if (response->status == 200) {
            completed = std::move(*response);
            continue;
        }
        log.warn("desktop_google_login: unexpected status {}", response->status);
    }

    auto answer = parse_body(*completed);
    if (!answer) return tl::unexpected(answer.error());
    auto tokens = read_issued_tokens(*answer);
    if (!tokens) return tl::unexpected(tokens.error());
    if (auto released = release_before_storing(app, *tokens, "desktop_google_login"); !released) {
        return tl::unexpected(released.error());
    }
    if (auto stored = store_issued_tokens(app, std::move(*tokens), "desktop_google_login"); !stored) {
        return tl::unexpected(stored.error());
    }
    log.info("desktop_google_login: success via browser handoff");
    spawn_document_drop_follow_up(app, "Document Drop lifecycle after Google login failed");
    return authenticated(app, **store);
}

AppResult<void> desktop_logout(AppHandle& app) {
    // Document Drop signs out first, while the record that names its tenant is still stored.
    if (auto signed_out = document_drop::runtime::document_drop_lifecycle_logout(app); !signed_out)
        log.warn(err_field(signed_out.error()), "Document Drop lifecycle before logout failed");
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    auto storage = auth_storage::credential_storage(app);
    if (!storage) return tl::unexpected(storage.error());
    {
        // Held from the read of the refresh token to the clearing: a refresh running meanwhile would
        // rotate the token, and the back end would be asked to revoke a dead one while the new one
        // stayed valid. A refresh under way finishes first; one that starts later finds no record.
        auto guard = refresh_lock().lock();
        auto record = auth_storage::load_stored_credentials(**storage);
        if (!record) return tl::unexpected(auth_storage::storage_error_to_app_error(record.error()));
        const auto device_id = auth_storage::stored_device_id(**store);
        if (*record && device_id) {
            Json body = Json::object();
            body["refresh_token"] = (*record)->refresh;
            body["device_id"] = *device_id;
            // The back end's answer changes nothing here: the local sign-out goes on regardless.
            (void)post_unauthorized("/api/desktop/auth/logout/", body);
        }
        if (auto cleared = auth_storage::clear_credentials(**storage); !cleared) {
            return tl::unexpected(auth_storage::storage_error_to_app_error(cleared.error()));
        }
        if (auto saved = (*store)->save(); !saved) return tl::unexpected(AppError::store(saved.error().message));
    }
    start_signed_out_watch(app);
    log.info("desktop_logout: tokens cleared");
    return {};
}

AppResult<Json> get_auth_state(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(store.error());
    return build_auth_state(app, **store);
}

AppResult<std::string> get_access_token(AppHandle& app) { return access_token_for_request(app); }

AppResult<std::string> force_refresh_access_token(AppHandle& app) {
    if (auto refreshed = refresh_desktop_tokens(app, true); !refreshed) return tl::unexpected(refreshed.error());
    return require_access_token(app);
}

AppResult<Json> desktop_refresh_token(AppHandle& app) {
    if (auto refreshed = refresh_desktop_tokens(app, false); !refreshed) return tl::unexpected(refreshed.error());
    return get_auth_state(app);
}

std::string web_app_base_url() { return env_text(kWebAppUrlVariable).value_or(std::string(kDefaultWebAppUrl)); }

std::string handoff_page_address(std::string_view web_app, std::string_view device_id, std::string_view state) {
    return fmt::format("{}/desktop-auth?device_id={}&state={}", web_app, web_address::percent_encode(device_id),
                       web_address::percent_encode(state));
}

void register_auth_commands(CommandTable& table) {
    table.add(
        "desktop_login", Execution::Async,
        [](CommandContext& ctx, LoginCredentials credentials) {
            return from_app_result(desktop_login(ctx.app, credentials));
        },
        required<LoginCredentials>("credentials"));
    table.add("desktop_google_login", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(desktop_google_login(ctx.app)); });
    table.add("desktop_logout", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(desktop_logout(ctx.app)); });
    table.add("get_auth_state", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(get_auth_state(ctx.app)); });
    table.add("get_access_token", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(get_access_token(ctx.app)); });
    table.add("force_refresh_access_token", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(force_refresh_access_token(ctx.app)); });
    table.add("desktop_refresh_token", Execution::Async,
              [](CommandContext& ctx) { return from_app_result(desktop_refresh_token(ctx.app)); });
}

}  // namespace lumenook_desktop_lib::commands::auth

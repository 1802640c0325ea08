#include "auth_storage.hpp"

#include <array>
#include <mutex>

#include <common/json.hpp>
#include <common/utf8.hpp>
#include <fmt/format.h>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::auth_storage {
namespace {

const logging::Logger log{"lumenook_desktop_lib"};

constexpr std::string_view kFatalMigration = "auth credential migration failed: ";

using platform::Json;

// The seven keys older versions kept in "auth.dat"; `device_id` is not one of them.
constexpr std::array<std::string_view, 7> kLegacyKeys = {
    "desktop_access_token", "desktop_refresh_token", "user_id",     "business_id",
    "business_slug",        "business_name",         "user_email",
};

AuthStorageError unavailable(std::string text) { return {AuthStorageErrorKind::Unavailable, std::move(text)}; }
AuthStorageError readback_failed(std::string reason) {
    return {AuthStorageErrorKind::ReadbackFailed, std::move(reason)};
}
AuthStorageError legacy_store(std::string text) { return {AuthStorageErrorKind::LegacyStore, std::move(text)}; }

tl::expected<std::optional<std::string>, std::string> optional_text(const lumenook::common::Json& object,
                                                                   const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) {
        return tl::unexpected(fmt::format("invalid type: {} for \"{}\", expected a string",
                                          lumenook::common::json_type_name(*it), key));
    }
    return std::optional<std::string>{it->get<std::string>()};
}

std::optional<std::string> legacy_text(const platform::SettingsStore& store, std::string_view key) {
    return json_string_value(store.get(key));
}

// Removes the older keys and writes the file; a failure to write is fatal for the migration.
StorageResult<void> remove_legacy_keys(platform::SettingsStore& store) {
    for (const auto key : kLegacyKeys) store.remove(key);
    if (auto saved = store.save(); !saved) return tl::unexpected(legacy_store(saved.error().message));
    return {};
}

void remove_legacy_entries(platform::CredentialBackend& backend) {
    (void)backend.remove(kLegacyAccessAccount);
    (void)backend.remove(kLegacyRefreshAccount);
}

StoredCredentials legacy_record(const platform::SettingsStore& store, std::string access, std::string refresh) {
    StoredCredentials record;
    record.access = std::move(access);
    record.refresh = std::move(refresh);
    record.user_id = legacy_text(store, "user_id");
    record.business_id = legacy_text(store, "business_id");
    record.business_slug = legacy_text(store, "business_slug");
    record.business_name = legacy_text(store, "business_name");
    record.email = legacy_text(store, "user_email");
    record.version = 1;
    return record;
}

}  // namespace

std::string encode_auth_envelope(const StoredCredentials& record) {
    const auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json envelope = Json::object();
    envelope["version"] = record.version;
    envelope["access"] = record.access;
    envelope["refresh"] = record.refresh;
    envelope["user_id"] = text_or_null(record.user_id);
    envelope["business_id"] = text_or_null(record.business_id);
    envelope["business_slug"] = text_or_null(record.business_slug);
    envelope["business_name"] = text_or_null(record.business_name);
    envelope["email"] = text_or_null(record.email);
    return envelope.dump();
}

tl::expected<StoredCredentials, std::string> parse_auth_envelope(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    const auto& object = *parsed;
    if (!object.is_object()) {
        return tl::unexpected(fmt::format("invalid type: {}, expected an auth envelope object",
                                          lumenook::common::json_type_name(object)));
    }
    StoredCredentials record;
    const auto version = object.find("version");
    if (version == object.end()) return tl::unexpected(std::string("missing field `version`"));
    const bool in_range = version->is_number_unsigned()  ? version->get<std::uint64_t>() <= 255
                          : version->is_number_integer() ? version->get<std::int64_t>() >= 0 &&
                                                               version->get<std::int64_t>() <= 255
                                                         : false;
    if (!in_range) {
        return tl::unexpected(fmt::format("invalid value for `version`: {}, expected an integer from 0 to 255",
                                          version->dump()));
    }
    record.version = static_cast<std::uint8_t>(version->get<std::int64_t>());
    for (const auto& [key, target] :
         {std::pair<const char*, std::string*>{"access", &record.access}, {"refresh", &record.refresh}}) {
        const auto it = object.find(key);
        if (it == object.end()) return tl::unexpected(fmt::format("missing field `{}`", key));
        if (!it->is_string()) {
            return tl::unexpected(fmt::format("invalid type: {} for `{}`, expected a string",
                                              lumenook::common::json_type_name(*it), key));
        }
        *target = it->get<std::string>();
    }
    for (const auto& [key, target] : {std::pair<const char*, std::optional<std::string>*>{"user_id", &record.user_id},
                                      {"business_id", &record.business_id},
                                      {"business_slug", &record.business_slug},
                                      {"business_name", &record.business_name},
                                      {"email", &record.email}}) {
        auto value = optional_text(object, key);
        if (!value) return tl::unexpected(value.error());
        *target = std::move(*value);
    }
    return record;
}

StorageResult<std::optional<StoredCredentials>> read_auth_envelope(platform::CredentialBackend& backend) {
    auto text = backend.read(kAuthAccount);
    if (!text) return tl::unexpected(unavailable(text.error().message));
    if (!*text) return std::optional<StoredCredentials>{};
    auto record = parse_auth_envelope(**text);
    if (!record) return tl::unexpected(readback_failed(record.error()));
    if (record->access.empty() || record->refresh.empty()) {
        return tl::unexpected(AuthStorageError{AuthStorageErrorKind::IncompletePair, {}});
    }
    return std::optional<StoredCredentials>{std::move(*record)};
}

StorageResult<std::optional<StoredCredentials>> load_stored_credentials(AuthCredentialStorage& storage) {
    std::uint64_t generation;
    {
        std::shared_lock lock(storage.mu_);
        if (storage.copy_) return storage.copy_;
        generation = storage.generation_;
    }
    auto read = read_auth_envelope(*storage.backend_);
    if (!read) return read;
    std::unique_lock lock(storage.mu_);
    if (storage.generation_ == generation && !storage.copy_) storage.copy_ = *read;
    return read;
}

StorageResult<void> save_credentials(AuthCredentialStorage& storage, const StoredCredentials& record) {
    const auto written = encode_auth_envelope(record);
    auto& backend = *storage.backend_;
    if (auto w = backend.write(kAuthAccount, written); !w) return tl::unexpected(unavailable(w.error().message));
    auto back = backend.read(kAuthAccount);
    if (!back) return tl::unexpected(unavailable(back.error().message));
    if (!*back) return tl::unexpected(readback_failed("envelope missing after write"));
    if (**back != written) {
        (void)backend.remove(kAuthAccount);
        return tl::unexpected(readback_failed("envelope readback mismatch"));
    }
    std::unique_lock lock(storage.mu_);
    storage.copy_ = record;
    ++storage.generation_;
    return {};
}

StorageResult<void> clear_credentials(AuthCredentialStorage& storage) {
    if (auto r = storage.backend_->remove(kAuthAccount); !r) return tl::unexpected(unavailable(r.error().message));
    std::unique_lock lock(storage.mu_);
    storage.copy_.reset();
    ++storage.generation_;
    return {};
}

std::string describe_auth_storage_error(const AuthStorageError& error) {
    switch (error.kind) {
        case AuthStorageErrorKind::Unavailable:
            return "Protected credential storage is unavailable: " + error.detail;
        case AuthStorageErrorKind::ReadbackFailed:
            return "Credential readback verification failed: " + error.detail;
        case AuthStorageErrorKind::LegacyStore:
            return "Legacy auth store error: " + error.detail;
        case AuthStorageErrorKind::IncompletePair:
            return "Credential pair is incomplete";
    }
    return {};
}

AppError storage_error_to_app_error(const AuthStorageError& error) {
    if (error.kind == AuthStorageErrorKind::IncompletePair) return AppError::auth("Not authenticated");
    return AppError::store(error.detail);
}

std::optional<std::string> json_string_value(const std::optional<Json>& value) {
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

AppResult<std::string> device_id_or_error(const std::optional<std::string>& device_id) {
    if (!device_id) return tl::unexpected(AppError::device("No device id stored"));
    return *device_id;
}

AppResult<Uuid> device_id_parse_error(std::string_view device_id) {
    if (auto id = Uuid::parse(device_id)) return *id;
    return tl::unexpected(AppError::device(fmt::format("Invalid device id: {}", device_id)));
}

AppResult<std::shared_ptr<platform::SettingsStore>> open_auth_store(AppHandle& app) {
    auto store = app.desktop().open_store(kAuthStoreFile);
    if (!store) return tl::unexpected(AppError::store(store.error().message));
    return *store;
}

std::optional<std::string> stored_device_id(const platform::SettingsStore& store) {
    return json_string_value(store.get(kDeviceIdKey));
}

void AuthStartup::finish() {
    {
        std::lock_guard lock(mu_);
        finished_ = true;
    }
    ended_.notify_all();
}

void AuthStartup::wait() const {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [this] { return finished_; });
}

namespace {

void wait_for_startup(AppHandle& app) {
    if (const auto startup = app.try_state<AuthStartup>()) startup->wait();
}

}  // namespace

AppResult<std::shared_ptr<AuthCredentialStorage>> credential_storage(AppHandle& app) {
    wait_for_startup(app);
    if (auto storage = app.try_state<AuthCredentialStorage>()) return storage;
    return tl::unexpected(AppError::store("Protected credential storage is not initialized"));
}

std::shared_ptr<AuthStorageStatus> storage_status(AppHandle& app) {
    wait_for_startup(app);
    return app.try_state<AuthStorageStatus>();
}

StorageResult<MigrationOutcome> migrate_auth_credentials(platform::SettingsStore& auth_store,
                                                         std::shared_ptr<platform::CredentialBackend> backend) {
    MigrationOutcome outcome{std::make_shared<AuthCredentialStorage>(backend), {}};
    auto& store = *backend;

    auto current = read_auth_envelope(store);
    if (!current) {
        outcome.status = {describe_auth_storage_error(current.error()), false, false};
        return outcome;
    }
    if (*current) {
        // Already migrated: older copies that reappeared are removed again.
        if (auto r = remove_legacy_keys(auth_store); !r) return tl::unexpected(r.error());
        remove_legacy_entries(store);
        if (auto loaded = load_stored_credentials(*outcome.storage); !loaded) return tl::unexpected(loaded.error());
        outcome.status = {std::nullopt, true, true};
        return outcome;
    }

    const auto file_access = legacy_text(auth_store, "desktop_access_token");
    const auto file_refresh = legacy_text(auth_store, "desktop_refresh_token");
    auto entry_access = store.read(kLegacyAccessAccount);
    if (!entry_access) return tl::unexpected(unavailable(entry_access.error().message));
    auto entry_refresh = store.read(kLegacyRefreshAccount);
    if (!entry_refresh) return tl::unexpected(unavailable(entry_refresh.error().message));

    std::optional<StoredCredentials> record;
    if (*entry_access && *entry_refresh) {
        if (!lumenook::common::is_valid_utf8(**entry_access) || !lumenook::common::is_valid_utf8(**entry_refresh)) {
            return tl::unexpected(readback_failed("credential is not valid UTF-8"));
        }
        record = legacy_record(auth_store, **entry_access, **entry_refresh);
    } else {
        // Half a pair can never sign anyone in; it is removed rather than left behind.
        if (*entry_access) (void)store.remove(kLegacyAccessAccount);
        if (*entry_refresh) (void)store.remove(kLegacyRefreshAccount);
        if (file_access && file_refresh) {
            record = legacy_record(auth_store, *file_access, *file_refresh);
        } else {
            if (file_access || file_refresh) {
                if (auto r = remove_legacy_keys(auth_store); !r) return tl::unexpected(r.error());
            }
            outcome.status = {std::nullopt, false, true};
            return outcome;
        }
    }

    if (auto saved = save_credentials(*outcome.storage, *record); !saved) {
        // Nothing is removed, so the older data is still there for the next start.
        outcome.status = {describe_auth_storage_error(saved.error()), false,
                          saved.error().kind != AuthStorageErrorKind::Unavailable};
        return outcome;
    }
    if (auto r = remove_legacy_keys(auth_store); !r) return tl::unexpected(r.error());
    remove_legacy_entries(store);
    outcome.status = {std::nullopt, true, true};
    return outcome;
}

tl::expected<void, std::string> setup_auth_credentials(AppHandle& app,
                                                       std::shared_ptr<platform::CredentialBackend> backend) {
    auto auth_store = open_startup_auth_store(app);
    if (!auth_store) return tl::unexpected(std::move(auth_store.error()));
    return register_auth_credentials(app, **auth_store, std::move(backend));
}

tl::expected<std::shared_ptr<platform::SettingsStore>, std::string> open_startup_auth_store(AppHandle& app) {
    auto auth_store = app.desktop().open_store(kAuthStoreFile);
    if (!auth_store) {
        return tl::unexpected(
            fmt::format("{}{}", kFatalMigration, describe_auth_storage_error(legacy_store(auth_store.error().message))));
    }
    return std::move(*auth_store);
}

tl::expected<void, std::string> register_auth_credentials(AppHandle& app, platform::SettingsStore& auth_store,
                                                          std::shared_ptr<platform::CredentialBackend> backend) {
    auto outcome = migrate_auth_credentials(auth_store, std::move(backend));
    if (!outcome) return tl::unexpected(fmt::format("{}{}", kFatalMigration, describe_auth_storage_error(outcome.error())));

    app.manage(outcome->storage);
    app.manage(std::make_shared<AuthStorageStatus>(outcome->status));
    const auto& status = outcome->status;
    if (status.storage_available && status.credentials_loaded) {
        log.info("Desktop auth credentials loaded from protected storage");
    } else if (!status.storage_available) {
        log.warn({{"error", status.unavailable_reason.value_or("unknown")}},
                 "Protected credential storage unavailable; auth-dependent startup skipped");
    }
    return {};
}

}  // namespace lumenook_desktop_lib::auth_storage

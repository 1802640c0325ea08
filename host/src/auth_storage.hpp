#pragma once
// The sign-in record in the operating system's credential store: one JSON envelope in one entry,
// every write proven by reading it back, and an in-memory copy that every reader uses. At start-up it
// also moves the sign-in data that older versions kept in "auth.dat" and in two older entries into
// the record, once, and removes the old copies.
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app.hpp"
#include "error.hpp"
#include "platform/credentials.hpp"
#include "platform/desktop.hpp"
#include "platform/settings_store.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::auth_storage {

inline constexpr std::string_view kCredentialService = "com.lumenook.desktop";
inline constexpr std::string_view kAuthAccount = "desktop_auth";
inline constexpr std::string_view kLegacyAccessAccount = "desktop_access_token";
inline constexpr std::string_view kLegacyRefreshAccount = "desktop_refresh_token";
inline constexpr std::string_view kAuthStoreFile = "auth.dat";
inline constexpr std::string_view kDeviceIdKey = "device_id";

struct StoredCredentials {
    std::string access;
    std::string refresh;
    std::optional<std::string> user_id;
    std::optional<std::string> business_id;
    std::optional<std::string> business_slug;
    std::optional<std::string> business_name;
    std::optional<std::string> email;
    std::uint8_t version = 1;

    friend bool operator==(const StoredCredentials&, const StoredCredentials&) = default;
};

enum class AuthStorageErrorKind { Unavailable, ReadbackFailed, LegacyStore, IncompletePair };

struct AuthStorageError {
    AuthStorageErrorKind kind = AuthStorageErrorKind::Unavailable;
    std::string detail;  // the store's text, the reason or the settings file's text; empty for IncompletePair

    friend bool operator==(const AuthStorageError&, const AuthStorageError&) = default;
};

template <class T>
using StorageResult = tl::expected<T, AuthStorageError>;

// The one owner of the record: the backend and the in-memory copy.
class AuthCredentialStorage {
public:
    explicit AuthCredentialStorage(std::shared_ptr<platform::CredentialBackend> backend)
        : backend_(std::move(backend)) {}

    platform::CredentialBackend& backend() const { return *backend_; }

private:
    friend StorageResult<std::optional<StoredCredentials>> load_stored_credentials(AuthCredentialStorage&);
    friend StorageResult<void> save_credentials(AuthCredentialStorage&, const StoredCredentials&);
    friend StorageResult<void> clear_credentials(AuthCredentialStorage&);

    std::shared_ptr<platform::CredentialBackend> backend_;
    mutable std::shared_mutex mu_;
    std::optional<StoredCredentials> copy_;
    // Bumped by every save and clear, so that a load which read the store before one of them does not
    // put its older answer into the copy.
    std::uint64_t generation_ = 0;
};

// The start-up outcome, registered beside the storage.
struct AuthStorageStatus {
    std::optional<std::string> unavailable_reason;
    bool credentials_loaded = false;
    bool storage_available = false;
};

// The start-up's look into the credential store runs beside the main thread (the Secret Service can
// take a good part of a second to answer, and the windows' pages load meanwhile). Registered before it
// begins; whoever needs the record or the start-up status waits here until it has ended, so nothing
// answers "signed out" before the store was asked.
class AuthStartup {
public:
    // The look has ended, successfully or not; every waiter goes on.
    void finish();
    void wait() const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable ended_;
    bool finished_ = false;
};

// The compact envelope: "version", "access", "refresh", "user_id", "business_id", "business_slug",
// "business_name", "email", in this order, absent values as null.
std::string encode_auth_envelope(const StoredCredentials& record);
// Keys in any order, unknown keys ignored, a key given twice refused; the parser's message on failure.
tl::expected<StoredCredentials, std::string> parse_auth_envelope(std::string_view text);

StorageResult<std::optional<StoredCredentials>> read_auth_envelope(platform::CredentialBackend& backend);
StorageResult<std::optional<StoredCredentials>> load_stored_credentials(AuthCredentialStorage& storage);
StorageResult<void> save_credentials(AuthCredentialStorage& storage, const StoredCredentials& record);
StorageResult<void> clear_credentials(AuthCredentialStorage& storage);

std::string describe_auth_storage_error(const AuthStorageError& error);
AppError storage_error_to_app_error(const AuthStorageError& error);

std::optional<std::string> json_string_value(const std::optional<platform::Json>& value);
AppResult<std::string> device_id_or_error(const std::optional<std::string>& device_id);
AppResult<Uuid> device_id_parse_error(std::string_view device_id);

// "auth.dat" through the desktop's settings store; failure as Store with the store's text.
AppResult<std::shared_ptr<platform::SettingsStore>> open_auth_store(AppHandle& app);
// `device_id` of "auth.dat" when it is a JSON string.
std::optional<std::string> stored_device_id(const platform::SettingsStore& store);

// The registered storage, once start-up's look into the store has ended; Store error when start-up
// has not registered one.
AppResult<std::shared_ptr<AuthCredentialStorage>> credential_storage(AppHandle& app);
// The start-up status, once that look has ended; null when none was registered.
std::shared_ptr<AuthStorageStatus> storage_status(AppHandle& app);

struct MigrationOutcome {
    std::shared_ptr<AuthCredentialStorage> storage;
    AuthStorageStatus status;
};

// Moves older sign-in data into the record (see the file comment). An error is fatal for start-up.
StorageResult<MigrationOutcome> migrate_auth_credentials(platform::SettingsStore& auth_store,
                                                         std::shared_ptr<platform::CredentialBackend> backend);

// Start-up: opens "auth.dat", migrates, registers the storage and the status (each only when none is
// registered yet) and logs the outcome. The error text is the whole fatal message
// ("auth credential migration failed: ..."). The host runs it in two halves: the settings file on the
// main thread (its failure ends the setup at once), the credential store beside it.
tl::expected<void, std::string> setup_auth_credentials(AppHandle& app,
                                                       std::shared_ptr<platform::CredentialBackend> backend);
tl::expected<std::shared_ptr<platform::SettingsStore>, std::string> open_startup_auth_store(AppHandle& app);
tl::expected<void, std::string> register_auth_credentials(AppHandle& app, platform::SettingsStore& auth_store,
                                                          std::shared_ptr<platform::CredentialBackend> backend);

}  // namespace lumenook_desktop_lib::auth_storage

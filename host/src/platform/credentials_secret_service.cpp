#include <libsecret/secret.h>

#include "platform/credentials.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.lumenook.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

CredentialError take_error(GError* error, const char* what) {
    CredentialError out{std::string(what) + ": " + (error != nullptr ? error->message : "unknown failure")};
    if (error != nullptr) g_error_free(error);
    return out;
}

class SecretServiceCredentials final : public CredentialBackend {
public:
    explicit SecretServiceCredentials(std::string service) : service_(std::move(service)) {}

    tl::expected<std::optional<std::string>, CredentialError> read(std::string_view account) override {
        const std::string acct(account);
        std::lock_guard lock(mu_);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                                service_.c_str(), "account", acct.c_str(), nullptr);
        if (error != nullptr) return tl::unexpected(take_error(error, "Secret Service lookup failed"));
        if (value == nullptr) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>{std::move(secret)};
    }

    tl::expected<void, CredentialError> write(std::string_view account, std::string_view secret) override {
        const std::string acct(account);
        const std::string label = acct + "." + service_;
        std::lock_guard lock(mu_);
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
        GError* error = nullptr;
        const gboolean ok =
            secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                              nullptr, &error, "service", service_.c_str(), "account", acct.c_str(),
                                              nullptr);
        secret_value_unref(value);
        if (!ok) return tl::unexpected(take_error(error, "Secret Service store failed"));
        return {};
    }

    tl::expected<void, CredentialError> remove(std::string_view account) override {
        const std::string acct(account);
        std::lock_guard lock(mu_);
        GError* error = nullptr;
        // False without an error means there was nothing to remove.
        secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service_.c_str(), "account",
                                   acct.c_str(), nullptr);
        if (error != nullptr) return tl::unexpected(take_error(error, "Secret Service removal failed"));
        return {};
    }

private:
    std::string service_;
    std::mutex mu_;  // libsecret's synchronous calls are kept one at a time
};

}  // namespace

std::shared_ptr<CredentialBackend> make_secret_service_credentials(std::string service) {
    return std::make_shared<SecretServiceCredentials>(std::move(service));
}

std::shared_ptr<CredentialBackend> make_system_credentials(std::string service) {
    return make_secret_service_credentials(std::move(service));
}

}  // namespace lumenook_desktop_lib::platform

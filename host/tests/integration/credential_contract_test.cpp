// The credential store's promises (support/credential_contract.hpp) and the sign-in record's over it
// (support/auth_record_contract.hpp) against the native backends: the in-memory store the unit tests
// use and the desktop session's Secret Service (on a private bus of the test's own; skipped when none
// can be started).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libsecret/secret.h>

#include "platform/credentials.hpp"
#include "support/auth_record_contract.hpp"
#include "support/credential_contract.hpp"
#include "support/private_secret_service.hpp"

namespace {

namespace platform = lumenook_desktop_lib::platform;
// The suite's registration (not only its fixture) is found by name from here.
using namespace lumenook_desktop_lib::test_support;

struct MemoryBackend {
    static constexpr const char* kName = "Memory";
    static void start() {}
    static std::optional<std::string> unavailable() { return std::nullopt; }
    static std::string service() { return PrivateSecretService::kService; }
    // One store for the program, as the system's store is: every handle made sees the same entries.
    static std::shared_ptr<platform::CredentialBackend> make() {
        static const auto store = std::make_shared<platform::MemoryCredentials>();
        return store;
    }
    static std::optional<std::vector<std::string>> names_of(std::string_view) { return std::nullopt; }
};

struct SecretServiceBackend {
    static constexpr const char* kName = "SecretService";
    static void start() { PrivateSecretService::start(); }
    static std::optional<std::string> unavailable() {
        if (PrivateSecretService::skip_reason().empty()) return std::nullopt;
        return PrivateSecretService::skip_reason();
    }
    static std::string service() { return PrivateSecretService::kService; }
    static std::shared_ptr<platform::CredentialBackend> make() {
        return platform::make_secret_service_credentials(service());
    }
    // The labels of the items carrying the service's and the account's attributes.
    static std::optional<std::vector<std::string>> names_of(std::string_view account) {
        const std::string service_name = service();
        const std::string account_name(account);
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account_name.c_str()));
        GError* error = nullptr;
        GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attributes);
        std::vector<std::string> labels;
        for (GList* l = items; l != nullptr; l = l->next) {
            gchar* label = secret_item_get_label(SECRET_ITEM(l->data));
            labels.emplace_back(label);
            g_free(label);
        }
        g_list_free_full(items, g_object_unref);
        if (error != nullptr) g_error_free(error);
        return labels;
    }
};

using CredentialBackends = ::testing::Types<MemoryBackend, SecretServiceBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Native, CredentialContract, CredentialBackends, CredentialBackendNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Native, AuthRecordContract, CredentialBackends, CredentialBackendNames);

}  // namespace

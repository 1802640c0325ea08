// What the Secret Service backend adds to the credential store's promises (those are the contract's,
// in credential_contract_test.cpp): its items' label, and the sign-in record proven by reading it back.
// On a private session bus of the test's own; skipped when none can be started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "auth_storage.hpp"
#include "platform/credentials.hpp"
#include "support/private_secret_service.hpp"

namespace {

namespace lib = lumenook_desktop_lib;
using lib::test_support::PrivateSecretService;

class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrivateSecretService::start(); }

    void SetUp() override {
        if (!PrivateSecretService::skip_reason().empty()) GTEST_SKIP() << PrivateSecretService::skip_reason();
        backend = lib::platform::make_secret_service_credentials(PrivateSecretService::kService);
    }

    std::shared_ptr<lib::platform::CredentialBackend> backend;
};

std::vector<std::string> labels_of(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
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

TEST_F(SecretServiceTest, AnEntryIsLabelledWithItsAccountAndService) {
    ASSERT_TRUE(backend->write("desktop_auth", "first"));
    ASSERT_TRUE(backend->write("desktop_auth", "replaced"));  // still one item
    EXPECT_EQ(labels_of("com.lumenook.desktop.test", "desktop_auth"),
              std::vector<std::string>{"desktop_auth.com.lumenook.desktop.test"});
    ASSERT_TRUE(backend->remove("desktop_auth"));
    EXPECT_EQ(labels_of("com.lumenook.desktop.test", "desktop_auth"), std::vector<std::string>{});
}

TEST_F(SecretServiceTest, TheSignInRecordIsProvenByReadingItBack) {
    lib::auth_storage::AuthCredentialStorage storage(backend);
    const lib::auth_storage::StoredCredentials record{"access", "refresh", "u", "b", "s", "Name", "e@x.test", 1};
    ASSERT_TRUE(lib::auth_storage::save_credentials(storage, record));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), record);
    ASSERT_TRUE(lib::auth_storage::clear_credentials(storage));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), std::nullopt);
}

}  // namespace

// The sign-in record on the Secret Service, proven by reading it back (the store's own promises, its
// items' label among them, are the contract's: credential_contract_test.cpp).
// On a private session bus of the test's own; skipped when none can be started.
#include <gtest/gtest.h>

#include <memory>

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

TEST_F(SecretServiceTest, TheSignInRecordIsProvenByReadingItBack) {
    lib::auth_storage::AuthCredentialStorage storage(backend);
    const lib::auth_storage::StoredCredentials record{"access", "refresh", "u", "b", "s", "Name", "e@x.test", 1};
    ASSERT_TRUE(lib::auth_storage::save_credentials(storage, record));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), record);
    ASSERT_TRUE(lib::auth_storage::clear_credentials(storage));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), std::nullopt);
}

}  // namespace

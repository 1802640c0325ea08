// The credential store's promises, stated once and run against every backend: the in-memory store the
// unit tests use and the desktop session's Secret Service (on a private bus of the test's own; skipped
// when none can be started). The Windows Credential Manager joins the list on Windows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/credentials.hpp"
#include "support/private_secret_service.hpp"

namespace {

namespace platform = lumenook_desktop_lib::platform;
using lumenook_desktop_lib::test_support::PrivateSecretService;

struct MemoryBackend {
    static constexpr const char* kName = "Memory";
    static void start() {}
    static std::optional<std::string> unavailable() { return std::nullopt; }
    static std::shared_ptr<platform::CredentialBackend> make() { return std::make_shared<platform::MemoryCredentials>(); }
};

struct SecretServiceBackend {
    static constexpr const char* kName = "SecretService";
    static void start() { PrivateSecretService::start(); }
    static std::optional<std::string> unavailable() {
        if (PrivateSecretService::skip_reason().empty()) return std::nullopt;
        return PrivateSecretService::skip_reason();
    }
    static std::shared_ptr<platform::CredentialBackend> make() {
        return platform::make_secret_service_credentials(PrivateSecretService::kService);
    }
};

template <class Backend>
class CredentialContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Backend::start(); }
    void SetUp() override {
        if (auto why = Backend::unavailable()) GTEST_SKIP() << *why;
        store = Backend::make();
        // Entries of an earlier test on the same store do not leak into this one.
        for (const char* account : {"desktop_auth", "desktop_refresh_token"}) ASSERT_TRUE(store->remove(account));
    }
    std::shared_ptr<platform::CredentialBackend> store;
};

struct BackendNames {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::kName;
    }
};
using Backends = ::testing::Types<MemoryBackend, SecretServiceBackend>;
TYPED_TEST_SUITE(CredentialContract, Backends, BackendNames);

TYPED_TEST(CredentialContract, AWrittenSecretReadsBackByteForByteAndASecondWriteReplacesIt) {
    auto& store = *this->store;
    EXPECT_EQ(store.read("desktop_auth").value(), std::nullopt);
    const std::string secret = std::string("envelope\0with bytes \xff", 21);
    ASSERT_TRUE(store.write("desktop_auth", secret));
    EXPECT_EQ(store.read("desktop_auth").value(), secret);
    ASSERT_TRUE(store.write("desktop_auth", "replaced"));
    EXPECT_EQ(store.read("desktop_auth").value(), "replaced");
    // Accounts are apart: the other one is still missing.
    EXPECT_EQ(store.read("desktop_refresh_token").value(), std::nullopt);
}

TYPED_TEST(CredentialContract, ARemovedEntryIsAbsentAndRemovingNothingIsNoError) {
    auto& store = *this->store;
    ASSERT_TRUE(store.write("desktop_auth", "secret"));
    ASSERT_TRUE(store.remove("desktop_auth"));
    EXPECT_EQ(store.read("desktop_auth").value(), std::nullopt);
    EXPECT_TRUE(store.remove("desktop_auth"));  // nothing there is no error
}

}  // namespace

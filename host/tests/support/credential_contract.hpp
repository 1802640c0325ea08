#pragma once
// The credential store's promises, stated once and run against every backend of a build. A test
// program instantiates the suite with the backends it has:
//
//   using Backends = ::testing::Types<MemoryBackend, SecretServiceBackend>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Native, CredentialContract, Backends, CredentialBackendNames);
//
// A backend of the suite is a type with
//   static constexpr const char* kName;                      its name in the test's name
//   static void start();                                     once, before its first test
//   static std::optional<std::string> unavailable();         why its tests skip, if they must
//   static std::string service();                            the service its entries belong to
//   static std::shared_ptr<platform::CredentialBackend> make();
//   static std::optional<std::vector<std::string>> names_of(std::string_view account);
//       the names the operating system's store shows for the account's entries; none for a store
//       that names nothing (the in-memory one).
// Only one file of a test program includes this header: the suite's registration lives in it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.hpp"
#include "support/backend_names.hpp"

namespace lumenook_desktop_lib::test_support {

// Every account the suite writes; each test starts and ends with none of them in the store.
inline constexpr const char* kContractAccounts[] = {"desktop_auth", "desktop_refresh_token", "first", "second",
                                                    "never_written"};

template <class Backend>
class CredentialContract : public CredentialStoreFixture<Backend> {
protected:
    CredentialContract() : CredentialStoreFixture<Backend>(kContractAccounts) {}
};

TYPED_TEST_SUITE_P(CredentialContract);

TYPED_TEST_P(CredentialContract, SecretsReadBackByteForByteAndEachWriteReplacesTheLast) {
    auto& store = *this->store;
    EXPECT_EQ(store.read("desktop_auth").value(), std::nullopt);
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    const std::string secrets[] = {
        every_byte,
        std::string("envelope\0with bytes \xff", 21),
        std::string("\0a\0", 3),
        std::string(platform::kMaxCredentialSecretBytes, '\xff'),  // the most any backend must hold
        "x",
    };
    for (const auto& secret : secrets) {
        ASSERT_TRUE(store.write("desktop_auth", secret)) << secret.size();
        const auto read = store.read("desktop_auth");
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, secret) << secret.size();
    }
    // Accounts are apart: the other one is still missing.
    EXPECT_EQ(store.read("desktop_refresh_token").value(), std::nullopt);
}

TYPED_TEST_P(CredentialContract, AMissingEntryReadsAsNoneAndRemovingItIsNoError) {
    auto& store = *this->store;
    const auto read = store.read("never_written");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_TRUE(store.remove("never_written"));
}

TYPED_TEST_P(CredentialContract, RemovingAnEntryLeavesTheOthers) {
    auto& store = *this->store;
    ASSERT_TRUE(store.write("first", "1"));
    ASSERT_TRUE(store.write("second", "2"));
    ASSERT_TRUE(store.remove("first"));
    EXPECT_EQ(store.read("first").value(), std::nullopt);
    EXPECT_EQ(store.read("second").value(), std::optional<std::string>("2"));
    EXPECT_TRUE(store.remove("first"));  // already gone is no error
}

TYPED_TEST_P(CredentialContract, AnEntryIsNamedAccountDotService) {
    if (!TypeParam::names_of("desktop_auth")) GTEST_SKIP() << "this store names nothing";
    auto& store = *this->store;
    ASSERT_TRUE(store.write("desktop_auth", "first"));
    ASSERT_TRUE(store.write("desktop_auth", "replaced"));  // still one entry
    EXPECT_EQ(TypeParam::names_of("desktop_auth"),
              std::optional<std::vector<std::string>>({"desktop_auth." + TypeParam::service()}));
    ASSERT_TRUE(store.remove("desktop_auth"));
    EXPECT_EQ(TypeParam::names_of("desktop_auth"), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
}

REGISTER_TYPED_TEST_SUITE_P(CredentialContract, SecretsReadBackByteForByteAndEachWriteReplacesTheLast,
                            AMissingEntryReadsAsNoneAndRemovingItIsNoError, RemovingAnEntryLeavesTheOthers,
                            AnEntryIsNamedAccountDotService);

}  // namespace lumenook_desktop_lib::test_support

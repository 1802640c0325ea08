// The sign-in record over Windows Credential Manager: the record's promises
// (support/auth_record_contract.hpp), then what only this store has: a record too long for it is
// refused with the store's error and leaves the store as it was. And the record's ids from the system's
// SHA-1 are the ones the other builds compute.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth_storage.hpp"
#include "credential_manager_backend.hpp"
#include "platform/credentials.hpp"
#include "support/auth_record_contract.hpp"
#include "support/name_based_uuids.hpp"

namespace lumenook_desktop_lib::auth_storage {
namespace {

// The suite's registration (not only its fixture) is found by name from here.
using namespace test_support;
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, AuthRecordContract, CredentialManagerBackend, CredentialBackendNames);

TEST(WindowsAuthRecord, ARecordOverTheStoreLimitIsRefusedAndTheStoreStaysAsItWas) {
    const StoredCredentials kept{"access-kept", "refresh-kept", {}, {}, {}, {}, {}, 1};
    const StoredCredentials too_long{std::string(platform::kMaxCredentialSecretBytes, 'A'), "refresh", {}, {}, {}, {},
                                     {}, 1};
    for (const bool earlier_record : {false, true}) {
        SCOPED_TRACE(earlier_record ? "over an earlier record" : "into an empty store");
        auto backend = CredentialManagerBackend::make();
        AuthCredentialStorage storage(backend);
        if (earlier_record) {
            ASSERT_TRUE(save_credentials(storage, kept));
        }

        const auto saved = save_credentials(storage, too_long);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, AuthStorageErrorKind::Unavailable);
        const auto text = describe_auth_storage_error(saved.error());
        EXPECT_NE(text.find("CredWriteW failed"), std::string::npos) << text;
        EXPECT_NE(text.find("2560"), std::string::npos) << text;
        EXPECT_EQ(text.find("AAAA"), std::string::npos);  // the secret is never in the text

        const auto entry = CredentialManagerBackend::make()->read(kAuthAccount);
        ASSERT_TRUE(entry) << entry.error().message;
        EXPECT_EQ(*entry, earlier_record ? std::optional(encode_auth_envelope(kept)) : std::nullopt);
        EXPECT_EQ(*load_stored_credentials(storage), earlier_record ? std::optional(kept) : std::nullopt);
        ASSERT_TRUE(clear_credentials(storage));
    }
}

TEST(WindowsUuid, NameBasedIdsAreTheKnownAnswers) { expect_known_name_based_uuids(); }

}  // namespace
}  // namespace lumenook_desktop_lib::auth_storage

// Windows Credential Manager under the credential seam, against the store itself: the store's
// promises (support/credential_contract.hpp), then what only this backend has: the generic
// credential's fields and the limit on a secret's size.
#include <gtest/gtest.h>

#include <string>

#include "credential_manager_backend.hpp"
#include "platform/credentials.hpp"
#include "support/credential_contract.hpp"

#include <windows.h>
#include <wincred.h>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

// The suite's registration (not only its fixture) is found by name from here.
using namespace test_support;
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, CredentialContract, CredentialManagerBackend, CredentialBackendNames);

TEST(WindowsCredentials, EntryIsAGenericCredentialOfTheAccountKeptAcrossLogons) {
    const auto service = credential_test_service();
    const auto store = make_windows_credentials(service);
    ASSERT_TRUE(store->write("desktop_auth", "secret"));

    const auto target = windows::widen("desktop_auth." + service);
    PCREDENTIALW found = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) << GetLastError();
    EXPECT_EQ(found->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    ASSERT_NE(found->UserName, nullptr);
    EXPECT_EQ(windows::narrow(found->UserName), "desktop_auth");
    EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize), "secret");
    CredFree(found);
    ASSERT_TRUE(store->remove("desktop_auth"));
}

TEST(WindowsCredentials, SecretOverTheLimitIsRefusedAndTheOldEntryStays) {
    const auto store = make_windows_credentials(credential_test_service());
    ASSERT_TRUE(store->write("desktop_auth", "kept"));
    const std::string too_long(kMaxCredentialSecretBytes + 1, 's');
    const auto written = store->write("desktop_auth", too_long);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("CredWriteW failed"), std::string::npos) << written.error().message;
    EXPECT_NE(written.error().message.find("2560"), std::string::npos) << written.error().message;
    EXPECT_EQ(written.error().message.find("sss"), std::string::npos);  // the secret is never in the text
    EXPECT_EQ(store->read("desktop_auth").value(), std::optional<std::string>("kept"));
    ASSERT_TRUE(store->remove("desktop_auth"));
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform

// Windows Credential Manager under the credential seam, against the store itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/credentials.hpp"

#include <windows.h>
#include <wincred.h>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

// A service of this test run alone, so that runs side by side never meet in the store.
std::string test_service() { return "com.lumenook.desktop.test-" + std::to_string(GetCurrentProcessId()); }

std::string every_byte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

TEST(WindowsCredentials, SecretsComeBackByteForByte) {
    const auto store = make_windows_credentials(test_service());
    const std::string cases[] = {every_byte(), std::string(kMaxCredentialSecretBytes, '\xff'), "x",
                                 std::string("\0a\0", 3)};
    for (const auto& secret : cases) {
        ASSERT_TRUE(store->write("desktop_auth", secret)) << secret.size();
        const auto read = store->read("desktop_auth");
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, secret) << secret.size();
    }
    ASSERT_TRUE(store->remove("desktop_auth"));
}

TEST(WindowsCredentials, EntryIsAGenericCredentialNamedAccountDotService) {
    const auto service = test_service();
    const auto store = make_windows_credentials(service);
    ASSERT_TRUE(store->write("desktop_auth", "secret"));

    const auto target = windows::widen("desktop_auth." + service);
    PCREDENTIALW found = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) << GetLastError();
    EXPECT_EQ(found->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(windows::narrow(found->TargetName), "desktop_auth." + service);
    ASSERT_NE(found->UserName, nullptr);
    EXPECT_EQ(windows::narrow(found->UserName), "desktop_auth");
    EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize), "secret");
    CredFree(found);
    ASSERT_TRUE(store->remove("desktop_auth"));
}

TEST(WindowsCredentials, MissingEntryReadsAsNoneAndDeletesWithoutError) {
    const auto store = make_windows_credentials(test_service());
    const auto read = store->read("never_written");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read->has_value());
    EXPECT_TRUE(store->remove("never_written"));
}

TEST(WindowsCredentials, DeleteRemovesTheEntryAndOnlyThatOne) {
    const auto store = make_windows_credentials(test_service());
    ASSERT_TRUE(store->write("first", "1"));
    ASSERT_TRUE(store->write("second", "2"));
    ASSERT_TRUE(store->remove("first"));
    EXPECT_EQ(store->read("first").value(), std::nullopt);
    EXPECT_EQ(store->read("second").value(), std::optional<std::string>("2"));
    ASSERT_TRUE(store->remove("second"));
}

TEST(WindowsCredentials, SecretOverTheLimitIsRefusedAndTheOldEntryStays) {
    const auto store = make_windows_credentials(test_service());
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

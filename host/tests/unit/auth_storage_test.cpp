// The sign-in record: envelope reading and writing, proven writes and the start-up migration of older
// sign-in data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "auth_storage.hpp"
#include "platform/credentials.hpp"
#include "platform/settings_store.hpp"
#include "support/files.hpp"

namespace {

namespace lib = lumenook_desktop_lib;
using lib::auth_storage::AuthStorageErrorKind;
using lib::auth_storage::StoredCredentials;
using lib::platform::Json;

TEST(AuthEnvelope, ReadingAcceptsAnyKeyOrderAndRefusesWhatIsNotAPair) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<AuthStorageErrorKind> error;
    };
    const std::vector<Case> cases = {
        {"tokens only", R"({"version":1,"access":"a","refresh":"r"})", std::nullopt},
        {"reordered with an unknown key", R"({"refresh":"r","extra":[1],"access":"a","version":1,"email":null})",
         std::nullopt},
        {"empty refresh token", R"({"version":1,"access":"a","refresh":""})", AuthStorageErrorKind::IncompletePair},
        {"key given twice", R"({"version":1,"access":"a","access":"b","refresh":"r"})",
         AuthStorageErrorKind::ReadbackFailed},
        {"version out of range", R"({"version":256,"access":"a","refresh":"r"})", AuthStorageErrorKind::ReadbackFailed},
        {"no version", R"({"access":"a","refresh":"r"})", AuthStorageErrorKind::ReadbackFailed},
        {"not JSON", "desktop", AuthStorageErrorKind::ReadbackFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lib::platform::MemoryCredentials store;
        store.put("desktop_auth", c.text);
        const auto read = lib::auth_storage::read_auth_envelope(store);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, *c.error);
        } else {
            ASSERT_TRUE(read);
            const StoredCredentials expected{"a", "r", {}, {}, {}, {}, {}, 1};
            EXPECT_EQ(**read, expected);
        }
    }
    const lib::auth_storage::AuthStorageError incomplete{AuthStorageErrorKind::IncompletePair, {}};
    EXPECT_EQ(lib::auth_storage::storage_error_to_app_error(incomplete).display(),
              "Authentication failed: Not authenticated");
}

TEST(AuthEnvelope, WritingIsCompactInKeyOrderAndProvenByReadBack) {
    auto backend = std::make_shared<lib::platform::MemoryCredentials>();
    lib::auth_storage::AuthCredentialStorage storage(backend);
    const StoredCredentials first{"a1", "r1", "u", "b", "slug", "Name", std::nullopt, 1};
    ASSERT_TRUE(lib::auth_storage::save_credentials(storage, first));
    EXPECT_EQ(*backend->get("desktop_auth"),
              R"({"version":1,"access":"a1","refresh":"r1","user_id":"u","business_id":"b","business_slug":"slug",)"
              R"("business_name":"Name","email":null})");

    // A store that gives back other bytes: no entry is left and the copy keeps the earlier record.
    backend->corrupt_writes(true);
    const StoredCredentials second{"a2", "r2", {}, {}, {}, {}, {}, 1};
    const auto saved = lib::auth_storage::save_credentials(storage, second);
    ASSERT_FALSE(saved);
    EXPECT_EQ(lib::auth_storage::describe_auth_storage_error(saved.error()),
              "Credential readback verification failed: envelope readback mismatch");
    EXPECT_FALSE(backend->get("desktop_auth"));
    EXPECT_EQ(**lib::auth_storage::load_stored_credentials(storage), first);
}

// ---- start-up migration ---------------------------------------------------------------------------

struct MigrationCase {
    const char* name = "";
    Json file = Json::object();                                           // "auth.dat" before
    std::function<void(lib::platform::MemoryCredentials&)> arrange = nullptr;
    // Expected afterwards:
    std::optional<std::string> fatal = std::nullopt;                  // the error text, when start-up must fail
    bool loaded = false;
    bool available = true;
    std::optional<StoredCredentials> record = std::nullopt;           // the entry "desktop_auth"
    std::vector<std::string> file_keys = {};                // keys left in "auth.dat"
    bool legacy_entries_left = false;
    bool nothing_written = false;                        // the credential store saw no write at all
};

class MigrationTest : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(MigrationTest, MovesOlderSignInDataOnce) {
    const auto& c = GetParam();
    const lib::test_support::TempFolder folder("lumenook-migrate");
    const std::filesystem::path path = folder.path() / "auth.dat";
    auto store = *lib::platform::SettingsStore::load(path);
    for (const auto& [k, v] : c.file.items()) store->set(k, v);
    ASSERT_TRUE(store->save());
    auto backend = std::make_shared<lib::platform::MemoryCredentials>();
    if (c.arrange) c.arrange(*backend);
    const auto writes_before = backend->writes();

    const auto outcome = lib::auth_storage::migrate_auth_credentials(*store, backend);
    if (c.fatal) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(lib::auth_storage::describe_auth_storage_error(outcome.error()), *c.fatal);
    } else {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status.credentials_loaded, c.loaded);
        EXPECT_EQ(outcome->status.storage_available, c.available);
        if (c.record) {
            EXPECT_EQ(*lib::auth_storage::parse_auth_envelope(*backend->get("desktop_auth")), *c.record);
            EXPECT_EQ(**lib::auth_storage::load_stored_credentials(*outcome->storage), *c.record);
        } else {
            EXPECT_FALSE(backend->get("desktop_auth"));
        }
        if (c.nothing_written) {
            EXPECT_EQ(backend->writes(), writes_before);
        }
        auto keys = (*lib::platform::SettingsStore::load(path))->keys();
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.file_keys);
        EXPECT_EQ(backend->get("desktop_access_token").has_value() || backend->get("desktop_refresh_token").has_value(),
                  c.legacy_entries_left);
    }
}

const Json kAllFileKeys = {{"device_id", "dev"},         {"desktop_access_token", "fa"}, {"desktop_refresh_token", "fr"},
                           {"user_id", "u1"},            {"business_id", "b1"},          {"business_slug", "s1"},
                           {"business_name", "Biz One"}, {"user_email", "e@x.test"}};

const std::vector<std::string> kAllKeysSorted = {"business_id", "business_name", "business_slug",
                                                 "desktop_access_token", "desktop_refresh_token", "device_id",
                                                 "user_email", "user_id"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MigrationTest,
    ::testing::Values(
        MigrationCase{.name = "only_the_access_key_in_the_file",
                      .file = {{"device_id", "dev"}, {"desktop_access_token", "fa"}},
                      .file_keys = {"device_id"},
                      .nothing_written = true},
        MigrationCase{.name = "both_older_entries_and_file_identity",
                      .file = {{"device_id", "dev"}, {"user_id", "u1"}, {"user_email", "e@x.test"}, {"business_slug", 5}},
                      .arrange =
                          [](auto& s) {
                              s.put("desktop_access_token", "ea");
                              s.put("desktop_refresh_token", "er");
                          },
                      .loaded = true,
                      .record = StoredCredentials{"ea", "er", "u1", {}, {}, {}, "e@x.test", 1},
                      .file_keys = {"device_id"}},
        MigrationCase{.name = "both_tokens_in_the_file",
                      .file = kAllFileKeys,
                      .loaded = true,
                      .record = StoredCredentials{"fa", "fr", "u1", "b1", "s1", "Biz One", "e@x.test", 1},
                      .file_keys = {"device_id"}},
        MigrationCase{.name = "a_lone_older_entry_is_deleted",
                      .file = {{"device_id", "dev"}},
                      .arrange = [](auto& s) { s.put("desktop_refresh_token", "er"); },
                      .file_keys = {"device_id"},
                      .nothing_written = true},
        MigrationCase{.name = "record_present_and_older_keys_reappeared",
                      .file = kAllFileKeys,
                      .arrange =
                          [](auto& s) {
                              s.put("desktop_auth", R"({"version":1,"access":"a","refresh":"r"})");
                              s.put("desktop_access_token", "ea");
                          },
                      .loaded = true,
                      .record = StoredCredentials{"a", "r", {}, {}, {}, {}, {}, 1},
                      .file_keys = {"device_id"}},
        MigrationCase{.name = "store_unreachable_leaves_everything",
                      .file = kAllFileKeys,
                      .arrange = [](auto& s) { s.set_unavailable("no session bus"); },
                      .available = false,
                      .file_keys = kAllKeysSorted,
                      .nothing_written = true},
        MigrationCase{.name = "save_refused_keeps_the_older_data",
                      .file = kAllFileKeys,
                      .arrange = [](auto& s) { s.corrupt_writes(true); },
                      .file_keys = kAllKeysSorted},
        MigrationCase{.name = "older_entry_unreadable_is_fatal",
                      .file = {{"device_id", "dev"}},
                      .arrange = [](auto& s) { s.fail_reads_of("desktop_refresh_token"); },
                      .fatal = "Protected credential storage is unavailable: the store refused to read "
                               "desktop_refresh_token"},
        MigrationCase{.name = "older_entry_not_utf8_is_fatal",
                      .arrange =
                          [](auto& s) {
                              s.put("desktop_access_token", "ea");
                              s.put("desktop_refresh_token", std::string("\xff\xfe", 2));
                          },
                      .fatal = "Credential readback verification failed: credential is not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

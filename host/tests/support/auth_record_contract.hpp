#pragma once
// The sign-in record's promises against a real credential store: a saved record is what the store
// holds and reads back, clearing removes it, and start-up moves the older entries into it. The suite
// takes the backends of support/credential_contract.hpp (kName, start, unavailable, service, make):
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Native, AuthRecordContract, Backends, CredentialBackendNames);
//
// Each check reads through a backend made afresh, so what it sees is the store's and not a copy held
// in memory. Only one file of a test program includes this header: the suite's registration lives in it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth_storage.hpp"
#include "platform/credentials.hpp"
#include "platform/settings_store.hpp"
#include "support/backend_names.hpp"
#include "support/files.hpp"

namespace lumenook_desktop_lib::test_support {

template <class Backend>
class AuthRecordContract : public CredentialStoreFixture<Backend> {
protected:
    // The record's entry and the two older ones; each test starts and ends with none of them.
    static constexpr const char* kAccounts[] = {"desktop_auth", "desktop_access_token", "desktop_refresh_token"};
    AuthRecordContract() : CredentialStoreFixture<Backend>(kAccounts) {}

    // The entry as the store holds it now.
    static std::optional<std::string> stored(const char* account) { return Backend::make()->read(account).value(); }
    // The record as a start with a fresh copy loads it.
    static std::optional<auth_storage::StoredCredentials> loaded() {
        auth_storage::AuthCredentialStorage fresh(Backend::make());
        const auto record = auth_storage::load_stored_credentials(fresh);
        EXPECT_TRUE(record) << auth_storage::describe_auth_storage_error(record.error());
        return record ? *record : std::nullopt;
    }
};

TYPED_TEST_SUITE_P(AuthRecordContract);

TYPED_TEST_P(AuthRecordContract, ASavedRecordIsWhatTheStoreHoldsAndClearingRemovesIt) {
    using auth_storage::StoredCredentials;
    const StoredCredentials records[] = {
        {"access-1", "refresh-1", {}, {}, {}, {}, {}, 1},
        {"a.b.c", "r", "u-1", "b-1", "mueller-soehne", "Müller & Söhne — Steuerbüro", "p@x.test", 1},
        {std::string(1000, 'a'), std::string(1000, 'r'), {}, {}, {}, {}, {}, 1},  // well inside any store's limit
    };
    auth_storage::AuthCredentialStorage storage(this->store);
    for (const auto& record : records) {
        SCOPED_TRACE(record.business_name.value_or(record.access.substr(0, 8)));
        const auto saved = auth_storage::save_credentials(storage, record);
        ASSERT_TRUE(saved) << auth_storage::describe_auth_storage_error(saved.error());
        EXPECT_EQ(this->stored("desktop_auth"), auth_storage::encode_auth_envelope(record));
        EXPECT_EQ(this->loaded(), record);
    }
    ASSERT_TRUE(auth_storage::clear_credentials(storage));
    EXPECT_EQ(this->stored("desktop_auth"), std::nullopt);
    EXPECT_EQ(this->loaded(), std::nullopt);
    EXPECT_EQ(*auth_storage::load_stored_credentials(storage), std::nullopt);
    EXPECT_TRUE(auth_storage::clear_credentials(storage));  // nothing there is no error
}

struct StoreMigrationCase {
    const char* name;
    platform::Json file;                            // "auth.dat" before
    std::map<std::string, std::string> entries;     // the store's entries before
    auth_storage::StoredCredentials record;         // the entry "desktop_auth" after
};

TYPED_TEST_P(AuthRecordContract, StartUpMovesTheOlderEntriesIntoTheRecordAndRemovesThem) {
    using auth_storage::StoredCredentials;
    const StoreMigrationCase cases[] = {
        {"both older entries, identity from the file",
         {{"device_id", "dev"}, {"user_id", "u1"}, {"user_email", "e@x.test"}, {"desktop_access_token", "fa"}},
         {{"desktop_access_token", "ea"}, {"desktop_refresh_token", "er"}},
         StoredCredentials{"ea", "er", "u1", {}, {}, {}, "e@x.test", 1}},
        {"record present, an older entry reappeared",
         {{"device_id", "dev"}, {"desktop_refresh_token", "fr"}},
         {{"desktop_auth", R"({"version":1,"access":"a","refresh":"r"})"}, {"desktop_access_token", "ea"}},
         StoredCredentials{"a", "r", {}, {}, {}, {}, {}, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto file = *platform::SettingsStore::load(folder.path() / "auth.dat");
        for (const auto& [key, value] : c.file.items()) file->set(key, value);
        ASSERT_TRUE(file->save());
        for (const auto& [account, secret] : c.entries) ASSERT_TRUE(this->store->write(account, secret)) << account;

        const auto outcome = auth_storage::migrate_auth_credentials(*file, TypeParam::make());
        ASSERT_TRUE(outcome) << auth_storage::describe_auth_storage_error(outcome.error());
        EXPECT_TRUE(outcome->status.credentials_loaded);
        EXPECT_TRUE(outcome->status.storage_available);
        const auto entry = this->stored("desktop_auth");
        ASSERT_TRUE(entry);
        const auto parsed = auth_storage::parse_auth_envelope(*entry);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, c.record);
        EXPECT_EQ(this->loaded(), c.record);
        EXPECT_EQ(this->stored("desktop_access_token"), std::nullopt);
        EXPECT_EQ(this->stored("desktop_refresh_token"), std::nullopt);
        EXPECT_EQ((*platform::SettingsStore::load(folder.path() / "auth.dat"))->keys(),
                  std::vector<std::string>{"device_id"});
        this->clear();
    }
}

REGISTER_TYPED_TEST_SUITE_P(AuthRecordContract, ASavedRecordIsWhatTheStoreHoldsAndClearingRemovesIt,
                            StartUpMovesTheOlderEntriesIntoTheRecordAndRemovesThem);

}  // namespace lumenook_desktop_lib::test_support

#pragma once
// What the credential store's typed suites share: the name a backend gives its tests (the backend
// type's kName), and the fixture that starts the backend, skips where it cannot run and leaves the
// suite's accounts absent before and after each test (the system's stores outlive the test program).
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "platform/credentials.hpp"

namespace lumenook_desktop_lib::test_support {

struct CredentialBackendNames {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::kName;
    }
};

template <class Backend>
class CredentialStoreFixture : public ::testing::Test {
protected:
    explicit CredentialStoreFixture(std::span<const char* const> accounts) : accounts_(accounts) {}
    static void SetUpTestSuite() { Backend::start(); }
    void SetUp() override {
        if (auto why = Backend::unavailable()) GTEST_SKIP() << *why;
        store = Backend::make();
        clear();
    }
    void TearDown() override {
        if (store) clear();
    }
    void clear() {
        for (const char* account : accounts_) ASSERT_TRUE(store->remove(account)) << account;
    }
    std::shared_ptr<platform::CredentialBackend> store;

private:
    std::span<const char* const> accounts_;
};

}  // namespace lumenook_desktop_lib::test_support

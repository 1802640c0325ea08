#pragma once
// A host application handle over the headless desktop, an in-memory credential store and the stand-in
// back end's sign-in paths, all on one ManualClock. Every log line is captured; at the end of each
// test none may contain the password or a token the back end issued.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>
#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>

#include "app.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "logging/logging.hpp"
#include "platform/credentials.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/test_account.hpp"

namespace auth_test {

namespace lib = lumenook_desktop_lib;
namespace common = lumenook::common;
namespace fake = lumenook::testing;

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;

class AuthSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend, paths);
        backend.start();
        setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
        unsetenv("LUMENOOK_WEB_APP_URL");
        unsetenv("LUMENOOK_WEB_DOMAINS");
        log = lib::testing::LogCapture::install();
        desktop = std::make_unique<lib::platform::headless::HeadlessDesktop>(
            lib::platform::headless::HeadlessOptions{.data_dir = dir});
        runtime = std::make_unique<common::TaskRuntime>(clock, common::TaskRuntimeOptions{.workers = 4});
        app = std::make_unique<lib::AppHandle>(*desktop, *runtime, std::vector<std::string>{"lumenook_desktop"});
        ASSERT_TRUE(lib::auth_storage::setup_auth_credentials(*app, credentials));
    }

    void TearDown() override {
        for (const auto& token : paths->issued_tokens()) {
            EXPECT_FALSE(logged(token)) << "a token reached the log";
        }
        EXPECT_FALSE(logged(kPassword)) << "the password reached the log";
        runtime.reset();
        app.reset();
        lib::logging::set_sink(nullptr);
        backend.stop();
        unsetenv("LUMENOOK_BACKEND_URL");
    }

    lib::AppResult<lib::commands::Json> login(std::string email = kEmail, std::string password = kPassword,
                                              std::optional<std::string> slug = std::nullopt) {
        return lib::commands::auth::desktop_login(*app, {std::move(email), std::move(password), std::move(slug)});
    }

    std::optional<lib::auth_storage::StoredCredentials> stored() {
        auto text = credentials->get(std::string(lib::auth_storage::kAuthAccount));
        if (!text) return std::nullopt;
        auto record = lib::auth_storage::parse_auth_envelope(*text);
        if (!record) return std::nullopt;
        return *record;
    }

    // True when any captured line, message or field, contains `text`.
    bool logged(std::string_view text) const {
        return !log->matching([&](const lib::testing::CapturedEvent& e) {
                       if (e.message.find(text) != std::string::npos) return true;
                       for (const auto& f : e.fields) {
                           if (f.value.find(text) != std::string::npos) return true;
                       }
                       return false;
                   }).empty();
    }

    std::shared_ptr<lib::platform::SettingsStore> auth_dat() { return *app->desktop().open_store("auth.dat"); }

    // The desktop's data folder; the first member, so the last to go.
    lib::test_support::TempFolder folder{"lumenook-auth"};
    std::filesystem::path dir = folder.path();
    std::shared_ptr<common::ManualClock> clock =
        std::make_shared<common::ManualClock>(common::SystemTime(std::chrono::seconds(1'800'000'000)));
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> paths = std::make_shared<fake::AuthPaths>(clock);
    std::shared_ptr<lib::platform::MemoryCredentials> credentials = std::make_shared<lib::platform::MemoryCredentials>();
    std::shared_ptr<lib::testing::LogCapture> log;
    std::unique_ptr<lib::platform::headless::HeadlessDesktop> desktop;
    std::unique_ptr<common::TaskRuntime> runtime;
    std::unique_ptr<lib::AppHandle> app;
};

}  // namespace auth_test

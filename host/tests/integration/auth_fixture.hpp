#pragma once
// A host application handle over the headless desktop, an in-memory credential store and the stand-in
// back end's sign-in paths, all on one ManualClock. Every log line is captured; at the end of each
// test none may contain a password or a token the back end issued.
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

namespace auth_test {

namespace lib = lumenook_desktop_lib;
namespace common = lumenook::common;
namespace fake = lumenook::testing;

inline constexpr const char* kPassword = "correct horse battery staple";
inline constexpr const char* kEmail = "preparer@example.com";

class CapturingSink final : public lib::logging::Sink {
public:
    bool enabled(lib::logging::Level, std::string_view) const override { return true; }
    void emit(lib::logging::Level level, std::string_view target, std::string_view message,
              const lib::logging::Fields& fields) override {
        std::string line = std::string(lib::logging::level_word(level)) + " " + std::string(target) + " " +
                           std::string(message);
        for (const auto& f : fields) line += " " + f.name + "=" + f.value;
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool contains(std::string_view text) const {
        for (const auto& l : lines()) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

class AuthSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumenook-auth-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        paths->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend, paths);
        backend.start();
        setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
        unsetenv("LUMENOOK_WEB_APP_URL");
        unsetenv("LUMENOOK_WEB_DOMAINS");
        lib::logging::set_sink(sink);
        desktop = std::make_unique<lib::platform::headless::HeadlessDesktop>(
            lib::platform::headless::HeadlessOptions{.data_dir = dir});
        runtime = std::make_shared<common::TaskRuntime>(clock, common::TaskRuntimeOptions{.workers = 4});
        app = std::make_unique<lib::AppHandle>(*desktop, runtime, std::vector<std::string>{"lumenook_desktop"});
        ASSERT_TRUE(lib::auth_storage::setup_auth_credentials(*app, credentials));
    }

    void TearDown() override {
        for (const auto& token : paths->issued_tokens()) {
            EXPECT_FALSE(sink->contains(token)) << "a token reached the log";
        }
        EXPECT_FALSE(sink->contains(kPassword)) << "the password reached the log";
        app.reset();
        runtime.reset();
        lib::logging::set_sink(nullptr);
        backend.stop();
        unsetenv("LUMENOOK_BACKEND_URL");
        std::filesystem::remove_all(dir);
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

    std::shared_ptr<lib::platform::SettingsStore> auth_dat() { return *app->desktop().open_store("auth.dat"); }

    std::filesystem::path dir;
    std::shared_ptr<common::ManualClock> clock =
        std::make_shared<common::ManualClock>(common::SystemTime(std::chrono::seconds(1'800'000'000)));
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> paths = std::make_shared<fake::AuthPaths>(clock);
    std::shared_ptr<lib::platform::MemoryCredentials> credentials = std::make_shared<lib::platform::MemoryCredentials>();
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::unique_ptr<lib::platform::headless::HeadlessDesktop> desktop;
    std::shared_ptr<common::TaskRuntime> runtime;
    std::unique_ptr<lib::AppHandle> app;
};

}  // namespace auth_test

#include "lib.hpp"

#include <fstream>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app_context.hpp"
#include "auth_storage.hpp"
#include "platform/credentials.hpp"
#include "state.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/name_based_uuids.hpp"
#include "support/running_host.hpp"

namespace lumenook_desktop_lib {
namespace {

using testing::LogCapture;
using testing::RunningHost;

// The requests made of a window, without the events it was sent (the Document Drop restore at start-up
// publishes the tray state to every window, on a task of its own).
std::vector<std::string> ops(const std::vector<platform::headless::WindowCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.op != "emit") out.push_back(c.op);
    return out;
}

TEST(Startup, LogsInOrderAndExitsWithTheCodeAskedFor) {
    auto logs = LogCapture::install();
    RunningHost host;
    ASSERT_TRUE(host.started());
    const auto events = logs->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().message, "Lumenook Desktop starting");
    EXPECT_EQ(events.front().target, "lumenook_desktop_lib");
    EXPECT_EQ(events.front().level, logging::Level::Info);
    EXPECT_EQ(logs->with_message("App setup complete").size(), 1u);
    EXPECT_EQ(host.exit(3), 3);
}

TEST(Startup, WithoutArgumentsTheMainWindowIsLeftAsTheManifestMadeIt) {
    RunningHost host;
    ASSERT_TRUE(host.started());
    host.desktop().sync();
    EXPECT_EQ(ops(host.desktop().window_calls("main")), std::vector<std::string>{"build"});
    EXPECT_TRUE(host.desktop().window_state("main")->visible);
}

TEST(Startup, MinimizedHidesMainAndSaysSo) {
    auto logs = LogCapture::install();
    testing::RunningHostOptions o;
    o.args = {"lumenook_desktop", "--minimized"};
    RunningHost host(o);
    ASSERT_TRUE(host.started());
    EXPECT_EQ(ops(host.desktop().window_calls("main")), (std::vector<std::string>{"build", "hide"}));
    EXPECT_FALSE(host.desktop().window_state("main")->visible);
    EXPECT_EQ(logs->with_message("App setup: started minimized to tray (sidecar starts on first show)").size(), 1u);
}

// With a usable credential store the setup restores Document Drop in the background and starts its
// workers; without a database both report why they could not, and the exit still ends in time.
TEST(Startup, DocumentDropIsRestoredInTheBackground) {
    auto logs = LogCapture::install();
    test_support::ScopedEnv no_data("LOCALAPPDATA", nullptr);
    RunningHost host;
    ASSERT_TRUE(host.started());
    EXPECT_TRUE(logs->wait_for(
        [](const auto& e) { return e.message == "Document Drop sync worker start skipped"; }));
    const auto skipped = logs->with_message("Document Drop sync worker start skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].field("err").find("Document Drop persistence unavailable"), std::string::npos);
    EXPECT_EQ(host.exit(0), 0);
}

TEST(Startup, MinimizedMustMatchExactly) {
    testing::RunningHostOptions o;
    o.args = {"lumenook_desktop", "--Minimized", "--minimized=1"};
    RunningHost host(o);
    ASSERT_TRUE(host.started());
    EXPECT_TRUE(host.desktop().window_state("main")->visible);
}

TEST(Startup, FailedHideIsIgnored) {
    auto logs = LogCapture::install();
    testing::RunningHostOptions o;
    o.args = {"lumenook_desktop", "--minimized"};
    o.before_start = [](auto& desktop) { desktop.fail_next_window_op("main", "hide", "hide refused"); };
    RunningHost host(o);
    ASSERT_TRUE(host.started());
    EXPECT_TRUE(host.desktop().window_state("main")->visible);
    EXPECT_EQ(logs->with_message("App setup complete").size(), 1u);
}

// Where main runs a page, the overlay's pre-build and the sidecar's start wait for its mount, or, when
// it never mounts, for its watchdog; started minimised there is still no sidecar to start.
TEST(Startup, TheOverlayAndTheSidecarWaitForMainsMount) {
    const auto is_kick = [](const testing::CapturedEvent& e) {
        return e.message.starts_with("kick_ensure_sidecar_on_main_show: ");
    };
    const auto is_warmed = [](const testing::CapturedEvent& e) {
        return e.message == "prewarm_overlay_window: overlay webview warmed (hidden)";
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool mounts;        // main's page reports its mount; otherwise its watchdog runs out
        const char* first;  // the line that must come before the held work
        bool sidecar;
    };
    const Case cases[] = {
        {"mounted", {"lumenook_desktop"}, true, "webview mounted: main", true},
        {"never mounted", {"lumenook_desktop"}, false, "webview_mount_watchdog", true},
        {"minimized", {"lumenook_desktop", "--minimized"}, true, "webview mounted: main", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logs = LogCapture::install();
        auto clock = std::make_shared<lumenook::common::ManualClock>();
        testing::RunningHostOptions o;
        o.args = c.args;
        o.clock = clock;
        o.desktop.pages_report_mount = true;
        RunningHost host(o);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(clock->wait_for_sleepers(1));  // main's watchdog

        // Commands run and windows are asked things meanwhile, but nothing held has begun.
        ASSERT_TRUE(host.call("get_overlay_review_target").ok);
        host.desktop().sync();
        EXPECT_FALSE(host.desktop().window_state("run-overlay"));
        EXPECT_TRUE(logs->matching(is_kick).empty());

        if (c.mounts) {
            ASSERT_TRUE(host.call("webview_mounted", {{"label", "main"}}).ok);
        } else {
            clock->advance(std::chrono::seconds(15));
        }
        ASSERT_TRUE(logs->wait_for(is_warmed));
        if (c.sidecar) {
            ASSERT_TRUE(logs->wait_for(is_kick));
        }
        // A second report (a reload) starts nothing again; the exit finishes what was started.
        ASSERT_TRUE(host.call("webview_mounted", {{"label", "main"}}).ok);
        EXPECT_EQ(host.exit(0), 0);

        const auto events = logs->events();
        const auto at = [&](const std::function<bool(const testing::CapturedEvent&)>& pred) {
            return std::find_if(events.begin(), events.end(), pred) - events.begin();
        };
        const auto first = at([&](const auto& e) { return e.message.starts_with(c.first); });
        ASSERT_LT(first, std::ssize(events));
        EXPECT_LT(first, at(is_warmed));
        if (c.sidecar) {
            EXPECT_LT(first, at(is_kick));
        }
        EXPECT_EQ(logs->matching(is_kick).size(), c.sidecar ? 1u : 0u);
        EXPECT_EQ(logs->matching(is_warmed).size(), 1u);
    }
}

TEST(Startup, FailedSetupEndsTheStart) {
    const test_support::TempFolder data("lumenook-setup");
    std::ofstream(data.path() / "auth.dat") << "{not json";
    testing::RunningHostOptions o;
    o.desktop.data_dir = data.path();
    RunningHost host(o);
    EXPECT_FALSE(host.started());
    EXPECT_EQ(host.exit(0), 101);
}

// The context's failures reach the log (the start then ends with 101 through the log's flush): a
// build that fails inside its thread and a thread that cannot be had.
// A credential store that answers nothing until the test lets it, as a Secret Service that is slow to
// wake; what it then answers is the memory store's.
class HeldCredentials final : public platform::CredentialBackend {
public:
    explicit HeldCredentials(std::shared_ptr<platform::MemoryCredentials> inner) : inner_(std::move(inner)) {}

    void let_go() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }

    tl::expected<std::optional<std::string>, platform::CredentialError> read(std::string_view account) override {
        hold();
        return inner_->read(account);
    }
    tl::expected<void, platform::CredentialError> write(std::string_view account, std::string_view secret) override {
        hold();
        return inner_->write(account, secret);
    }
    tl::expected<void, platform::CredentialError> remove(std::string_view account) override {
        hold();
        return inner_->remove(account);
    }

private:
    void hold() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return open_; });
    }

    std::shared_ptr<platform::MemoryCredentials> inner_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The setup does not wait for the credential store; the sign-in state the page asks for meanwhile is
// answered once the store has answered, with what it holds, never "signed out" before.
TEST(Startup, TheSignInStateWaitsForTheCredentialStoreAndTheSetupDoesNot) {
    auto memory = std::make_shared<platform::MemoryCredentials>();
    auth_storage::StoredCredentials record;
    record.access = "access-token";
    record.refresh = "refresh-token";
    record.email = "preparer@example.com";
    memory->put(std::string(auth_storage::kAuthAccount), auth_storage::encode_auth_envelope(record));
    auto held = std::make_shared<HeldCredentials>(memory);
    auto logs = LogCapture::install();
    testing::RunningHostOptions o;
    o.credentials = held;
    RunningHost host(o);
    struct LetGo {
        std::shared_ptr<HeldCredentials> store;
        ~LetGo() { store->let_go(); }  // also when an assertion ends the test: the host can then exit
    } let_go{held};

    ASSERT_TRUE(host.started());
    EXPECT_EQ(logs->with_message("App setup complete").size(), 1u);
    auto state = host.desktop().invoke("main", "get_auth_state");
    // Other commands are answered meanwhile.
    ASSERT_TRUE(host.call("get_overlay_review_target").ok);
    EXPECT_EQ(state.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    held->let_go();
    const auto answer = state.get();
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["isAuthenticated"], true);
    EXPECT_EQ(answer.value["email"], "preparer@example.com");
    EXPECT_EQ(answer.value["storageAvailable"], true);
    EXPECT_TRUE(logs->wait_for(
        [](const auto& e) { return e.message == "Desktop auth credentials loaded from protected storage"; }));
    EXPECT_EQ(host.exit(0), 0);
}

// A migration failure the store meets after the setup has returned still ends the start as a failed
// setup does.
TEST(Startup, AFatalCredentialMigrationEndsTheStartAfterTheSetup) {
    auto memory = std::make_shared<platform::MemoryCredentials>();
    memory->put(std::string(auth_storage::kLegacyAccessAccount), "\xff\xfe");
    memory->put(std::string(auth_storage::kLegacyRefreshAccount), "refresh-token");
    testing::RunningHostOptions o;
    o.credentials = memory;
    RunningHost host(o);
    EXPECT_EQ(host.exit(0), 101);
}

TEST(Startup, TheContextIsBuiltOnItsOwnStackAndItsFailuresAreLogged) {
    auto logs = LogCapture::install();
    const auto built = build_app_context(kContextStackBytes, default_app_context);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->identifier, "com.lumenook.desktop");
    ASSERT_EQ(built->windows.size(), 1u);
    EXPECT_EQ(built->windows[0].label, "main");
    EXPECT_TRUE(logs->events().empty());

    struct Case {
        std::size_t stack_bytes;
        std::function<AppContext()> build;
        const char* logged;
    };
    const Case cases[] = {
        {kContextStackBytes, []() -> AppContext { throw std::runtime_error("no front end"); },
         "error while building the application context: no front end"},
        {std::size_t{1} << 50, default_app_context, "unable to create thread with 1073741824MiB stack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_FALSE(build_app_context(c.stack_bytes, c.build));
        const auto lines = logs->with_message(c.logged);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, logging::Level::Error);
        EXPECT_EQ(lines[0].target, "lumenook_desktop_lib");
    }
}

TEST(AppStateTest, StartsFromInitialValues) {
    AppState state;
    const auto slot = state.sidecar_slot->get();
    EXPECT_FALSE(slot.pid || slot.port || slot.token || slot.sidecar_log_path || slot.process_log_path);
    EXPECT_FALSE(slot.healthy);
    EXPECT_FALSE(state.active_run->get());
    EXPECT_FALSE(state.active_operation->get());
    EXPECT_EQ(*state.sidecar_op_lock->lock(), state::SidecarPhase::Stopped);
    EXPECT_FALSE(state.sidecar_stop_deferred->load());
    EXPECT_EQ(state.sidecar_spawn_generation->load(), 0u);
    EXPECT_EQ(state.overlay_keeper_generation->load(), 0u);
    EXPECT_FALSE(state.run_status_cache->get());
    EXPECT_TRUE(state.drake_ssn_index->get().empty());
    EXPECT_TRUE(state::host_is_idle(state));
    state.active_run->set(Uuid::parse("0b7e3c52-6f0e-4a43-9a51-2f1d8f3f9c11"));
    EXPECT_FALSE(state::host_is_idle(state));
}

TEST(AppHandleTest, StateOfATypeIsRegisteredOnce) {
    platform::headless::HeadlessDesktop desktop;
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {1, 1});
    AppHandle app(desktop, runtime, {});
    EXPECT_EQ(app.try_state<AppState>(), nullptr);
    auto first = std::make_shared<AppState>();
    EXPECT_TRUE(app.manage(first));
    EXPECT_FALSE(app.manage(std::make_shared<AppState>()));
    EXPECT_EQ(app.try_state<AppState>(), first);
}

TEST(FairLockedTest, TryLockSeesTheHolder) {
    state::FairLocked<int> lock(1);
    {
        auto held = lock.lock();
        *held = 2;
        EXPECT_FALSE(lock.try_lock().has_value());
    }
    auto again = lock.try_lock();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(**again, 2);
}

TEST(UuidTest, RoundTripsItsText) {
    const auto id = Uuid::parse("0B7E3C52-6F0E-4A43-9A51-2F1D8F3F9C11");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->to_string(), "0b7e3c52-6f0e-4a43-9a51-2f1d8f3f9c11");
    EXPECT_FALSE(Uuid::parse("not-a-uuid"));
}

TEST(UuidTest, NameBasedIdsAreTheKnownAnswers) { test_support::expect_known_name_based_uuids(); }

}  // namespace
}  // namespace lumenook_desktop_lib

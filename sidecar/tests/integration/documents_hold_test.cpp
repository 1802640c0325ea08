// The Drake Documents routes over their own runners and the scripted fake adapter, on the harness's
// manual clock: a sync that outlives its budget answers the time-out sentence while its worker keeps
// the hold (refusing every other Drake route by name, past the stale ceiling too) until it returns;
// and the lines the routes write after their runners carry counts and flags only.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <common/http_client.hpp>

#include "../support/log_capture.hpp"
#include "../support/route_harness.hpp"
#include "lumenook_desktop/server/single_operations.hpp"

namespace {

using namespace lumenook_desktop::test_support;
using namespace std::chrono_literals;
namespace single_ops = lumenook_desktop::server::single_operations;
namespace logging = lumenook_desktop::logging;
using HoldJson = lumenook_desktop::server::models::Json;
using lumenook::testing::Step;

OperationsFactory documents_runners_with_sync_budget(double seconds) {
    return [seconds](std::shared_ptr<lumenook::common::Clock> clock) {
        return single_ops::make_single_operations({.http = lumenook::common::make_http_client(),
                                                   .clock = clock,
                                                   .env = [](std::string_view) { return std::optional<std::string>(); },
                                                   .documents_budgets = {.sync = seconds}});
    };
}

TEST(DocumentsHold, AStrandedSyncKeepsDrakeUntilItsThreadReturns) {
    RouteHarness h({}, {}, documents_runners_with_sync_budget(5.0));
    LogCapture capture;
    h.script->on("documents.sync_client", Step::blocking());
    auto syncing = std::async(std::launch::async, [&] { return h.post("/documents/sync", {{"match_key", "Smith, John (1234)"}}); });
    // The budget counts from the worker's start, so once it runs the clock may move past it.
    ASSERT_TRUE(h.script->wait_started("documents.sync_client"));
    h.clock->advance(6s);
    const auto synced = syncing.get();
    ASSERT_EQ(synced.status, 200);
    EXPECT_EQ(synced.body["success"], false);
    EXPECT_EQ(synced.body["message"],
              "Drake Documents did not respond in time. It may still be busy \u2014 check for an open Drake dialog, then try again.");
    EXPECT_EQ(synced.body["file_paths"], HoldJson::array());
    EXPECT_EQ(synced.body["cabinet"], "unknown");
    EXPECT_EQ(capture.matching(logging::Level::Error, "exceeded 5s").size(), 1u);

    for (const auto wait : {0s, 600s}) {  // just after the reply, and past the stale ceiling
        h.clock->advance(wait);
        const auto refused = h.post("/documents/close", HoldJson::object());
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.body["detail"].get<std::string>().rfind("Drake is busy: operation 'documents_sync' has been active for", 0), 0u)
            << refused.body.dump();
        EXPECT_EQ(h.get("/status").body["state"], "running");
    }
    EXPECT_EQ(h.script->count("documents.close_documents"), 0);

    h.script->release("documents.sync_client");
    ASSERT_TRUE(h.wait_status("idle"));
    EXPECT_EQ(h.post("/documents/close", HoldJson::object()).status, 200);
    EXPECT_EQ(h.script->count("documents.close_documents"), 1);
}

TEST(DocumentsHold, LinesAfterTheRunnersCarryCountsAndFlagsOnly) {
    RouteHarness h({}, {}, documents_runners_with_sync_budget(5.0));
    h.script->with([](auto& a) {
        a.accounts.accounts = {{"Roe, Jane", "jroe", 10, "jane@example.test", true}, {"Doe, Ann", "adoe", 0, "", false}};
        a.close = {true, true, "Drake Documents closed."};
        a.sign_in = {true, true, "Drake Documents is open on the SecureFilePro sign-in."};
        return 0;
    });
    LogCapture capture;
    // Each operation's hold ends just after its answer: the next one starts once the sidecar is idle.
    for (const char* path : {"/documents/accounts/list", "/documents/close", "/documents/portals/sign-in"}) {
        ASSERT_EQ(h.post(path, HoldJson::object()).status, 200) << path;
        ASSERT_TRUE(h.wait_status("idle")) << path;
    }
    const std::vector<std::string> lines = {
        "documents_accounts_list: success=True accounts=2 signed_out=False",
        "documents_close: success=True was_open=True",
        "documents_portals_sign_in: success=True sign_in_visible=True",
    };
    for (const auto& line : lines) EXPECT_EQ(capture.matching(logging::Level::Info, line).size(), 1u) << line;
    for (const char* secret : {"Roe", "jroe", "jane@example.test", "adoe"})
        EXPECT_TRUE(capture.matching(logging::Level::Info, secret).empty()) << secret;
}

}  // namespace

#include "commands/dispatch.hpp"

#include <atomic>
#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "support/running_host.hpp"

namespace lumenook_desktop_lib::commands {
namespace {

using testing::DispatchHarness;

struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> ran_on_main{false};
    std::thread::id last_thread;
    std::mutex mu;
};

std::shared_ptr<CommandTable> probe_table(Probe& probe) {
    auto table = std::make_shared<CommandTable>();
    auto named = [&probe](const char* name) {
        return [&probe, name](CommandContext&) -> CommandResult {
            ++probe.runs;
            return ok(Json(name));
        };
    };
    table->add("dismiss_run_overlay", Execution::Async, named("dismiss_run_overlay"));
    table->add("dismiss_run_overlay_keep_run", Execution::Async, named("dismiss_run_overlay_keep_run"));
    table->add(
        "list_clients", Execution::Async,
        [&probe](CommandContext&, std::uint16_t tax_year, std::optional<std::string> search, std::optional<std::uint32_t> page,
                 std::string client_id) -> CommandResult {
            ++probe.runs;
            return ok(Json{{"taxYear", tax_year}, {"search", search ? Json(*search) : Json(nullptr)},
                           {"page", page ? Json(*page) : Json(nullptr)}, {"clientId", client_id}});
        },
        required<std::uint16_t>("taxYear"), optional<std::string>("search"), optional<std::uint32_t>("page"),
        required<std::string>("clientId"));
    table->add("where_sync", Execution::Sync, [&probe](CommandContext&) -> CommandResult {
        std::lock_guard lock(probe.mu);
        probe.last_thread = std::this_thread::get_id();
        return ok();
    });
    table->add("where_async", Execution::Async, [&probe](CommandContext&) -> CommandResult {
        std::lock_guard lock(probe.mu);
        probe.last_thread = std::this_thread::get_id();
        return ok();
    });
    table->add("register_device", Execution::Async, [](CommandContext&) -> CommandResult {
        return fail(AppError::device("Device not initialized \u2014 login first"));
    });
    table->add("caller", Execution::Async,
               [](CommandContext& ctx) -> CommandResult { return ok(Json(ctx.window_label)); });
    return table;
}

TEST(Dispatch, RoutesByExactName) {
    Probe probe;
    DispatchHarness host(probe_table(probe));
    struct Case {
        std::string name;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"dismiss_run_overlay", true, "dismiss_run_overlay"},
        {"dismiss_run_overlay_keep_run", true, "dismiss_run_overlay_keep_run"},
        {"dismiss_run_overlay ", false, "Command dismiss_run_overlay  not found"},
        {"Dismiss_Run_Overlay", false, "Command Dismiss_Run_Overlay not found"},
        {"dismiss_run_overla", false, "Command dismiss_run_overla not found"},
        {"", false, "Command  not found"},
    };
    for (const auto& c : cases) {
        const auto answer = host.call(c.name);
        EXPECT_EQ(answer.ok, c.ok) << '"' << c.name << '"';
        EXPECT_EQ(answer.value, c.value) << '"' << c.name << '"';
    }
    EXPECT_EQ(probe.runs.load(), 2);
}

TEST(Dispatch, DecodesArgumentsOrRefusesWithoutRunningTheBody) {
    Probe probe;
    DispatchHarness host(probe_table(probe));
    struct Case {
        const char* name;
        Json args;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"all keys missing names the first in parameter order", Json::object(), false,
         "invalid args `taxYear` for command `list_clients`: command list_clients missing required key taxYear"},
        {"a later required key missing", {{"taxYear", 2024}}, false,
         "invalid args `clientId` for command `list_clients`: command list_clients missing required key clientId"},
        {"wrong type", {{"taxYear", "2024"}, {"clientId", "c"}}, false,
         "invalid args `taxYear` for command `list_clients`: invalid type: string \"2024\", expected u16"},
        {"out of range", {{"taxYear", 70000}, {"clientId", "c"}}, false,
         "invalid args `taxYear` for command `list_clients`: invalid value: integer `70000`, expected u16"},
        {"negative for unsigned", {{"taxYear", 2024}, {"page", -1}, {"clientId", "c"}}, false,
         "invalid args `page` for command `list_clients`: invalid value: integer `-1`, expected u32"},
        {"fraction for integer", {{"taxYear", 2024.5}, {"clientId", "c"}}, false,
         "invalid args `taxYear` for command `list_clients`: invalid type: floating point `2024.5`, expected u16"},
        {"null for a required key", {{"taxYear", 2024}, {"clientId", nullptr}}, false,
         "invalid args `clientId` for command `list_clients`: invalid type: null, expected a string"},
        {"null optional is absent, extra keys ignored",
         {{"taxYear", 2024}, {"search", nullptr}, {"clientId", "c"}, {"unknownKey", true}}, true,
         {{"taxYear", 2024}, {"search", nullptr}, {"page", nullptr}, {"clientId", "c"}}},
        {"optional given", {{"taxYear", 2024}, {"search", "Ann"}, {"page", 2}, {"clientId", "c"}}, true,
         {{"taxYear", 2024}, {"search", "Ann"}, {"page", 2}, {"clientId", "c"}}},
    };
    int expected_runs = 0;
    for (const auto& c : cases) {
        const auto answer = host.call("list_clients", c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        EXPECT_EQ(answer.value, c.value) << c.name;
        if (c.ok) ++expected_runs;
        EXPECT_EQ(probe.runs.load(), expected_runs) << c.name;
    }
}

TEST(Dispatch, CommandWithoutArgumentsTakesAnyObjectAndAnswersNullForNothing) {
    Probe probe;
    DispatchHarness host(probe_table(probe));
    for (const Json& args : {Json::object(), Json{{"anything", 1}, {"else", {1, 2}}}}) {
        const auto answer = host.call("where_async", args);
        EXPECT_TRUE(answer.ok);
        EXPECT_TRUE(answer.value.is_null());
    }
}

TEST(Dispatch, SynchronousOnMainThreadAsynchronousOnTheRuntime) {
    Probe probe;
    DispatchHarness host(probe_table(probe));
    ASSERT_TRUE(host.call("where_sync").ok);
    {
        std::lock_guard lock(probe.mu);
        EXPECT_EQ(probe.last_thread, host.main_thread_id());
    }
    ASSERT_TRUE(host.call("where_async").ok);
    std::lock_guard lock(probe.mu);
    EXPECT_NE(probe.last_thread, host.main_thread_id());
}

TEST(Dispatch, BodyErrorRejectsWithTheCommandErrorObject) {
    Probe probe;
    DispatchHarness host(probe_table(probe));
    const auto answer = host.call("register_device");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.dump(), "{\"kind\":\"Device\",\"message\":\"Device not initialized \u2014 login first\"}");
}

TEST(Dispatch, OverlappingCallsOfOneCommandBothRunAndAnswerTheirOwnCaller) {
    auto table = std::make_shared<CommandTable>();
    std::barrier both_running(2);
    table->add(
        "echo", Execution::Async,
        [&both_running](CommandContext& ctx, std::string value) -> CommandResult {
            both_running.arrive_and_wait();  // neither finishes unless both run at once
            return ok(Json{{"value", value}, {"window", ctx.window_label}});
        },
        required<std::string>("value"));
    DispatchHarness host(table);
    auto first = host.start("echo", {{"value", "one"}}, "main");
    auto second = host.start("echo", {{"value", "two"}}, "run-overlay");
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(a.value, (Json{{"value", "one"}, {"window", "main"}}));
    EXPECT_EQ(b.value, (Json{{"value", "two"}, {"window", "run-overlay"}}));
    EXPECT_TRUE(host.desktop().events().empty());  // answers are not broadcast as events
}

TEST(Dispatch, ThrowingBodyStillAnswers) {
    auto table = std::make_shared<CommandTable>();
    table->add("throws", Execution::Async, [](CommandContext&) -> CommandResult {
        return ok(Json::parse("not json"));
    });
    DispatchHarness host(table);
    const auto answer = host.call("throws");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["kind"], "Internal");
}

TEST(CommandTable, HostTableHoldsTheBuiltCommands) {
    auto table = build_command_table();
    for (const char* name : {"log_frontend", "webview_mounted", "capture_app_screenshot"}) {
        const auto* entry = table->find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->execution, Execution::Sync) << name;
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands

#include "commands/dispatch.hpp"

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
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

// The 111 commands the pages may call; a family registers its names as it builds them.
const std::set<std::string> kCommandNames = {
    "read_sidecar_log_since", "get_sidecar_log_paths", "show_sidecar_log_viewer", "hide_sidecar_log_viewer",
    "log_frontend", "webview_mounted", "capture_app_screenshot",
    "desktop_login", "desktop_google_login", "desktop_logout", "get_auth_state", "get_access_token",
    "force_refresh_access_token", "desktop_refresh_token", "get_device_info", "register_device",
    "start_sidecar", "stop_sidecar", "desktop_drake_portals_sign_in", "desktop_drake_documents_close",
    "desktop_drake_portals_accounts", "desktop_drake_portals_sync", "check_sidecar_health", "get_sidecar_status",
    "poll_next_run", "accept_run", "reject_run", "cancel_run", "resume_run", "get_run_status", "check_drake_window",
    "list_clients", "start_client_run", "reset_quikpass_run_state", "open_client_return", "navigate_drake_form",
    "print_client_1040", "write_client_notes",
    "send_run_notification", "play_run_alert_chime", "snap_main_window", "show_run_overlay", "hide_run_overlay",
    "dismiss_run_overlay", "dismiss_run_overlay_keep_run", "close_run_overlay", "resize_run_overlay",
    "sync_run_overlay_position", "mark_run_overlay_manually_positioned", "set_bulk_progress", "get_bulk_progress",
    "open_overlay_review", "open_overlay_review_for_last_run", "get_overlay_review_target", "close_overlay_review",
    "set_overlay_collapsed", "focus_main_window",
    "undo_document_drop_move_files", "move_document_drop_files_to_new_batch", "join_document_drop_files_to_batch",
    "merge_document_drop_groups_command", "set_document_drop_file_selection", "continue_document_drop_batch",
    "back_document_drop_batch", "resume_document_drop_batch", "save_document_drop_batch_for_later",
    "set_document_drop_batch_destination", "confirm_document_drop_batch_and_send", "retry_document_drop_sync",
    "retry_document_drop_local_cleanup", "cancel_document_drop_queued_batch", "set_document_drop_encrypted_pdf_password",
    "retry_document_drop_file_staging", "remove_document_drop_file_from_batch", "set_document_drop_retention_preference",
    "enable_document_drop_monitoring", "disable_document_drop_monitoring", "update_document_drop_tray_state",
    "get_document_drop_batch_review", "get_document_drop_batch_snapshot", "list_document_drop_batch_snapshots",
    "read_document_drop_preview_file", "open_document_drop_file_externally",
    "set_document_drop_monitoring_paused", "get_document_drop_settings", "get_document_drop_manager_snapshot",
    "get_document_drop_tray_state", "restore_document_drop_monitoring", "reset_document_drop_database", "verify_document_drop_managed_folder",
    "open_lumenook_drop_folder",
    "show_document_drop_window", "hide_document_drop_window", "focus_document_drop_window",
    "position_document_drop_window", "resize_document_drop_window", "set_document_drop_window_collapsed",
    "get_document_drop_window_collapsed", "get_document_drop_window_navigation",
    "take_initial_document_drop_receipt_target", "open_document_drop_client_profile", "open_document_drop_login",
    "dismiss_document_drop_login_prompt", "open_external_url",
    "resolve_drake_cabinet_roots", "scan_drake_documents_clients", "read_drake_documents_files",
    "read_drake_documents_file", "create_drake_documents_clients", "ensure_drake_documents_archive_folders",
    "desktop_drake_documents_client_ssn", "desktop_drake_capture_return_1040",
};
const std::set<std::string> kSynchronous = {"log_frontend", "webview_mounted", "capture_app_screenshot"};

TEST(CommandTable, HostTableHoldsOnlyNamesOfTheCommandListRunningWhereTheyShould) {
    ASSERT_EQ(kCommandNames.size(), 112u);
    auto table = build_command_table();
    for (const auto& name : table->names()) {
        EXPECT_TRUE(kCommandNames.count(name)) << name << " is not a host command";
        EXPECT_EQ(table->find(name)->execution == Execution::Sync, kSynchronous.count(name) > 0) << name;
    }
    for (const auto& name : kSynchronous) EXPECT_NE(table->find(name), nullptr) << name;
}

// The front end declares which host commands its wrappers call and which none of its pages does; the
// two lists together are the host's command list.
TEST(CommandTable, TheFrontEndsInventoryCoversEveryCommandOnce) {
    std::ifstream in(std::filesystem::path(LUMENOOK_SOURCE_DIR) / "intake/src/desktop/commandInventory.json");
    ASSERT_TRUE(in.good());
    const auto inventory = nlohmann::json::parse(in);
    std::set<std::string> called;
    std::size_t called_count = 0;
    for (const auto& [family, names] : inventory.at("called").items()) {
        for (const auto& name : names) {
            called.insert(name.get<std::string>());
            ++called_count;
        }
    }
    std::set<std::string> unused;
    for (const auto& name : inventory.at("unused")) unused.insert(name.get<std::string>());
    EXPECT_EQ(called_count, 96u);
    EXPECT_EQ(called.size(), 96u);
    EXPECT_EQ(unused.size(), 16u);
    std::set<std::string> all = called;
    all.insert(unused.begin(), unused.end());
    EXPECT_EQ(all, kCommandNames);
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands

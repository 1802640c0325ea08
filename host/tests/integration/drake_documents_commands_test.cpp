// The four Drake Documents commands against the fake sidecar started through ensure_sidecar_ready: the
// bodies that go out, the records that come back re-keyed in camelCase (the sync's two dropped keys
// gone), the command errors of a refusing, busy, silent, down or garbled sidecar, the main window
// brought forward after the account list and the sync only, and logs without a match key or anything
// of a portal account. Then the sync through the real sidecar on the simulated Drake Documents: the
// client attached to its portal account, the portal's files on the test's disk, and a paused run
// making the sidecar busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <httplib.h>

#include <testing/fake_backend.hpp>
#include <testing/sidecar_paths.hpp>

#include "../support/log_capture.hpp"
#include "../support/supervision_fixture.hpp"
#include "commands/runs.hpp"
#include "commands/runs_documents.hpp"
#include "support/fake_sidecar_control.hpp"

namespace fake_sidecar = lumenook_desktop_lib::testing::fake_sidecar;
namespace drake_documents_commands_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
using lumenook_desktop_lib::testing::LogCapture;
using nlohmann::json;
using platform::Json;

constexpr const char* kMatchKey = "Smith, John (1234)";
constexpr const char* kPausedRun = "6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

class DrakeDocumentsCommands : public SupervisionTest {
protected:
    std::shared_ptr<LogCapture> logs;

    void SetUp() override {
        SupervisionTest::SetUp();
        commands::runs::register_runs_commands(table);
        logs = LogCapture::install();
    }
    void TearDown() override {
        // Neither the match key nor a portal account's name, user name or e-mail reaches a log line.
        for (const auto& e : logs->events()) {
            std::string text = e.message;
            for (const auto& f : e.fields) text += " " + f.value;
            for (const char* secret : {"Smith, John", "jsmith1234", "john@smith.example", "Rivera"})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
        logging::set_sink(nullptr);
        SupervisionTest::TearDown();
        ::unsetenv("FAKE_SIDECAR_RUN_STATE");
        ::unsetenv("FAKE_SIDECAR_RUN_ID");
    }

    void script(const std::string& route, int status, const std::string& body) {
        ASSERT_TRUE(fake_sidecar::script(state->sidecar_slot->get(), route, status, body));
    }
    std::vector<json> bodies(const std::string& route) { return fake_sidecar::bodies(state->sidecar_slot->get(), route); }
    std::size_t focus_requests() const {
        std::size_t n = 0;
        for (const auto& call : desktop.window_calls("main")) n += call.op == "set_focus";
        return n;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& e : logs->events())
            if (e.level == logging::Level::Warn && e.target == commands::runs::kLogTarget) out.push_back(e.message + " " + e.field("error"));
        return out;
    }
    static std::vector<std::string> keys(const Json& record) {
        std::vector<std::string> out;
        for (const auto& [key, _] : record.items()) out.push_back(key);
        return out;
    }
    static Json error(AppErrorKind kind, const std::string& message) { return AppError{kind, message}.wire(); }
};

TEST_F(DrakeDocumentsCommands, ASyncWithOnlyTheMatchKeySendsEveryKeyAndAnswersCamelCaseWithoutTheDroppedKeys) {
    auto answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(bodies("/documents/sync"), (std::vector<json>{{{"platform", "drake_documents"},
                                                              {"match_key", kMatchKey},
                                                              {"portal_name", nullptr},
                                                              {"portal_last_four", nullptr},
                                                              {"restart_documents", false},
                                                              {"tax_year", nullptr},
                                                              {"extra_folder_paths", json::array()},
                                                              {"archive_path", json::array()}}}));
    EXPECT_EQ(keys(*answer), (std::vector<std::string>{"success", "filePaths", "attachedAccount", "requiresManualAttach",
                                                       "portalsSignedOut", "foldersVisited", "collisions", "cabinet",
                                                       "cabinetMismatch", "message"}));
    EXPECT_EQ((*answer)["message"], "Synced 2 file(s).");
    EXPECT_EQ((*answer)["foldersVisited"][1], (Json{{"path", {"2025 W2s"}}, {"reason", "year-folder"}, {"inScope", true},
                                                    {"copied", 1}, {"skippedAlreadyPresent", 0}, {"error", ""}}));
    EXPECT_EQ(focus_requests(), 1u);
    EXPECT_TRUE(warnings().empty());

    // Given values go out as they are: an empty portal name stays an empty text.
    answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey},
                                                 {"portalName", ""},
                                                 {"portalLastFour", "1234"},
                                                 {"restartDocuments", true},
                                                 {"taxYear", 2025},
                                                 {"extraFolderPaths", Json::array({Json::array({"Personal", "{year}"})})},
                                                 {"archivePath", {"S", "Smith, John (1234)"}}});
    ASSERT_TRUE(answer) << answer.error().dump();
    const json sent = bodies("/documents/sync").back();
    EXPECT_EQ(sent["portal_name"], "");
    EXPECT_EQ(sent["portal_last_four"], "1234");
    EXPECT_EQ(sent["restart_documents"], true);
    EXPECT_EQ(sent["tax_year"], 2025);
    EXPECT_EQ(sent["extra_folder_paths"], json::array({json::array({"Personal", "{year}"})}));
    EXPECT_EQ(sent["archive_path"], (json{"S", "Smith, John (1234)"}));
    EXPECT_EQ(focus_requests(), 2u);
    // The host's limit covers the sidecar's 285 s budget.
    const auto requests = http->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().timeout, std::chrono::seconds(300));
}

TEST_F(DrakeDocumentsCommands, TheOtherThreeSendThePlatformOnlyAndReadEitherSpelling) {
    auto close = call("desktop_drake_documents_close");
    ASSERT_TRUE(close) << close.error().dump();
    EXPECT_EQ(*close, (Json{{"success", true}, {"wasOpen", false}, {"message", "Drake Documents was not open."}}));
    auto sign_in = call("desktop_drake_portals_sign_in");
    ASSERT_TRUE(sign_in) << sign_in.error().dump();
    EXPECT_EQ((*sign_in)["signInVisible"], true);
    EXPECT_EQ(focus_requests(), 0u) << "the close and the sign-in leave the windows alone";
    auto accounts = call("desktop_drake_portals_accounts");
    ASSERT_TRUE(accounts) << accounts.error().dump();
    EXPECT_EQ(keys(*accounts), (std::vector<std::string>{"success", "accounts", "portalsSignedOut", "cabinet", "archiveRoot",
                                                         "cabinetMismatch", "message"}));
    EXPECT_EQ((*accounts)["accounts"][0], (Json{{"name", "Smith, John"}, {"username", "jsmith1234"}, {"folderSizeKb", 2048},
                                                {"email", "john@smith.example"}, {"accessed", true}}));
    EXPECT_EQ(focus_requests(), 1u);
    for (const char* route : {"/documents/close", "/documents/portals/sign-in", "/documents/accounts/list"})
        EXPECT_EQ(bodies(route), (std::vector<json>{{{"platform", "drake_documents"}}})) << route;
    const auto logged = logs->with_message("desktop_drake_portals_accounts");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].field("accounts"), "2");
    EXPECT_EQ(logged[0].field("signed_out"), "false");
    EXPECT_EQ(logs->with_message("desktop_drake_documents_close").at(0).field("was_open"), "false");

    // camelCase replies read as well; a failed operation is an answer, with defaults for what is missing.
    script("/documents/portals/sign-in", 200, R"({"success":false,"signInVisible":true,"message":"m"})");
    EXPECT_EQ(call("desktop_drake_portals_sign_in"), commands::ok(Json{{"success", false}, {"signInVisible", true}, {"message", "m"}}));
    script("/documents/sync", 200, R"({"success":false,"file_paths":[],"remaining":3,"skipped_already_present":1,"message":"budget"})");
    auto failed = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}});
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, (Json{{"success", false}, {"filePaths", json::array()}, {"attachedAccount", nullptr},
                             {"requiresManualAttach", false}, {"portalsSignedOut", false}, {"foldersVisited", json::array()},
                             {"collisions", json::array()}, {"cabinet", "unknown"}, {"cabinetMismatch", false},
                             {"message", "budget"}}));
}

TEST_F(DrakeDocumentsCommands, RefusalsAndGarbledRepliesAreCommandErrors) {
    ASSERT_TRUE(call("start_sidecar"));
    struct Case {
        const char* name;
        const char* command;
        const char* route;
        int status;
        std::string body;
        Json error;  // an empty message: only the kind is compared, the text starting with "invalid"/"missing"
    };
    const Case cases[] = {
        {"busy", "desktop_drake_portals_sync", "/documents/sync", 409, R"({"detail":"Drake is busy: operation 'documents_sync' has been active for 12s"})",
         error(AppErrorKind::SidecarBusy,
               "Drake Portals sync failed: 409 Conflict \u2014 Drake is busy: operation 'documents_sync' has been active for 12s")},
        {"refused body", "desktop_drake_documents_close", "/documents/close", 422, R"({"detail":"Platform 'x' not supported by this sidecar"})",
         error(AppErrorKind::Sidecar, "Closing Drake Documents failed: 422 Unprocessable Entity \u2014 Platform 'x' not supported by this sidecar")},
        {"server error, text body", "desktop_drake_portals_sign_in", "/documents/portals/sign-in", 500, "Internal Server Error",
         error(AppErrorKind::Sidecar, "Opening Drake Documents failed: 500 Internal Server Error \u2014 Internal Server Error")},
        {"accounts without message", "desktop_drake_portals_accounts", "/documents/accounts/list", 200,
         R"({"success":true,"accounts":[]})", error(AppErrorKind::Sidecar, "missing field `message`")},
        {"a fraction of a kilobyte", "desktop_drake_portals_accounts", "/documents/accounts/list", 200,
         R"({"success":true,"message":"","accounts":[{"name":"n","username":"u","folder_size_kb":1.5,"email":"","accessed":false}]})",
         error(AppErrorKind::Sidecar, "")},
        {"an account without its e-mail", "desktop_drake_portals_accounts", "/documents/accounts/list", 200,
         R"({"success":true,"message":"","accounts":[{"name":"n","username":"u","folder_size_kb":1,"accessed":false}]})",
         error(AppErrorKind::Sidecar, "")},
        {"not JSON", "desktop_drake_portals_sync", "/documents/sync", 200, "<html>", error(AppErrorKind::Sidecar, "")},
        {"sync without file paths", "desktop_drake_portals_sync", "/documents/sync", 200, R"({"success":true,"message":""})",
         error(AppErrorKind::Sidecar, "missing field `filePaths`")},
        {"a number past 64 bits", "desktop_drake_portals_sync", "/documents/sync", 200,
         R"({"success":true,"file_paths":[],"message":"","folders_visited":[{"reason":"year-folder","copied":18446744073709551615}]})",
         error(AppErrorKind::Sidecar, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.route, c.status, c.body);
        const auto focused = focus_requests();
        const Json args = std::string(c.command) == "desktop_drake_portals_sync" ? Json{{"matchKey", kMatchKey}} : Json::object();
        auto answer = call(c.command, args);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error()["kind"], c.error["kind"]) << answer.error().dump();
        if (!c.error["message"].get<std::string>().empty()) {
            EXPECT_EQ(answer.error(), c.error);
        }
        const bool forward = std::string(c.command) == "desktop_drake_portals_sync" || std::string(c.command) == "desktop_drake_portals_accounts";
        EXPECT_EQ(focus_requests(), focused + (forward ? 1 : 0));
    }
    // The accounts reply without its message: the warning line, with the error's display text.
    const auto lines = warnings();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "desktop_drake_portals_accounts failed " + AppError::sidecar("missing field `message`").display()),
              1);
    // The sync writes no line of its own.
    for (const auto& w : warnings()) EXPECT_FALSE(w.starts_with("desktop_drake_portals_sync")) << w;
}

TEST_F(DrakeDocumentsCommands, APausedRunMakesTheSidecarBusy) {
    ::setenv("FAKE_SIDECAR_RUN_STATE", "paused", 1);
    ::setenv("FAKE_SIDECAR_RUN_ID", kPausedRun, 1);
    auto answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}});
    EXPECT_EQ(answer, tl::unexpected(error(AppErrorKind::SidecarBusy, std::string("Drake Portals sync failed: 409 Conflict \u2014 "
                                                                                  "Drake is busy: run ") + kPausedRun + " is paused")));
    EXPECT_EQ(focus_requests(), 1u);
}

TEST_F(DrakeDocumentsCommands, ASilentSidecarTimesOutAndADownOneAnswersItsStartFailure) {
    ASSERT_TRUE(call("start_sidecar"));
    http->script("/documents/sync", ScriptedHttpClient::timeout());
    EXPECT_EQ(call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}}),
              tl::unexpected(error(AppErrorKind::Sidecar, "Drake Portals sync timed out after 300 seconds")));
    http->script("/documents/accounts/list", ScriptedHttpClient::timeout());
    EXPECT_EQ(call("desktop_drake_portals_accounts"),
              tl::unexpected(error(AppErrorKind::Sidecar, "Reading the Drake Portals client list timed out after 120 seconds")));
    http->script("/documents/close", tl::unexpected(lumenook::common::HttpError{lumenook::common::HttpErrorKind::Other, "Connection refused"}));
    EXPECT_EQ(call("desktop_drake_documents_close"),
              tl::unexpected(error(AppErrorKind::Sidecar, "Sidecar not reachable: Connection refused")));
    EXPECT_EQ(focus_requests(), 2u);

    // A sidecar that never becomes healthy: the start's error is the answer, logged, main still forward.
    ASSERT_TRUE(call("stop_sidecar"));
    ::setenv("FAKE_SIDECAR_HEALTH_STATUS", "503", 1);
    auto down = call("desktop_drake_portals_accounts");
    ::unsetenv("FAKE_SIDECAR_HEALTH_STATUS");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error()["kind"], "Sidecar") << down.error().dump();
    EXPECT_EQ(warnings().back(), "desktop_drake_portals_accounts failed " + AppError::sidecar(down.error()["message"].get<std::string>()).display());
    EXPECT_EQ(focus_requests(), 3u);
}

TEST_F(DrakeDocumentsCommands, BadArgumentsAreRefusedBeforeAnythingStarts) {
    const Json cases[] = {
        Json::object(),
        Json{{"matchKey", nullptr}},
        Json{{"matchKey", kMatchKey}, {"taxYear", 70000}},
        Json{{"matchKey", kMatchKey}, {"extraFolderPaths", Json::array({Json::array({"Personal", 2025})})}},
        Json{{"matchKey", kMatchKey}, {"restartDocuments", "yes"}},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.dump());
        auto answer = call("desktop_drake_portals_sync", args);
        ASSERT_FALSE(answer);
        ASSERT_TRUE(answer.error().is_string());
        EXPECT_TRUE(answer.error().get<std::string>().starts_with("invalid args `")) << answer.error().dump();
    }
    EXPECT_FALSE(child_pid()) << "the sidecar was started";
    EXPECT_EQ(focus_requests(), 0u);
}

// The real sidecar in its simulated mode: Drake at its main window and Drake Documents beside it,
// launched from Drake's toolbar. The client "Smith, John (1234)" has a portal account not yet attached
// and an empty Client Files folder, on a disk of the test's own.
class DrakeDocumentsOnTheRealSidecar : public DrakeDocumentsCommands {
protected:
    static constexpr const char* kAccount = "Smith, John;jsmith1234;12;john@smith.example;true;1";
    static constexpr const char* kClientFiles = "C:\\Clients\\Smith";
    std::filesystem::path disk = install.path() / "disk";
    std::filesystem::path scenario_file = install.path() / "scenario.json";
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths sidecar_paths{backend};

    std::filesystem::path source_program() const override { return real_sidecar_program(); }

    static json read_json(const std::filesystem::path& path) {
        std::ifstream in(path);
        return json::parse(in, nullptr, /*allow_exceptions=*/false);
    }
    static std::filesystem::path source(const std::string& relative) {
        return std::filesystem::path(LUMENOOK_SOURCE_DIR) / relative;
    }
    static json file(const std::string& name) { return name; }
    static json folder(const std::string& name, json children) {
        return {{"name", name}, {"folder", true}, {"children", std::move(children)}};
    }
    static json list(std::initializer_list<json> items) {
        json out = json::array();
        for (const auto& item : items) out.push_back(item);
        return out;
    }
    // Drake Tax's part of the scenario.
    virtual json drake_scenario() { return {{"drake", json::object()}}; }

    void SetUp() override {
        json scenario = drake_scenario();
        scenario["drake_documents"] = {
            // A second client: the Client Files pane reloads only when the selection moves away and back.
            {"clients", list({kMatchKey, "Doe, Jane (9876)"})},
            {"portal_accounts", list({kAccount})},
            {"client_folders", {{kMatchKey, kClientFiles}}},
            {"portal_files",
             {{kMatchKey,
               list({file("Engagement.pdf"), file("W-2.pdf"), folder("2025 W2s", list({file("W-2.pdf")})),
                     folder("Tax Year 23", list({file("Old Return.pdf")})),
                     folder("Personal", list({folder("2025", list({file("Daycare.pdf")}))}))})}}},
            {"disk_root", disk.string()},
            {"launch_delay_ms", 200}};
        std::filesystem::create_directories(install.path());
        std::ofstream(scenario_file) << scenario.dump();
        ::setenv("LUMENOOK_SIMULATED_DESKTOP", scenario_file.c_str(), 1);
        ::setenv("LUMENOOK_SIMULATED_CLOCK_SCALE", "10", 1);
        DrakeDocumentsCommands::SetUp();
    }
    void TearDown() override {
        // Nor does a line of the sidecar's own log.
        std::ifstream in(log_file);
        const std::string sidecar_log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const char* secret : {"Smith, John", "jsmith1234", "john@smith.example"})
            EXPECT_EQ(sidecar_log.find(secret), std::string::npos) << secret;
        DrakeDocumentsCommands::TearDown();
        backend.stop();
        ::unsetenv("LUMENOOK_SIMULATED_DESKTOP");
        ::unsetenv("LUMENOOK_SIMULATED_CLOCK_SCALE");
    }

    // The names in the client's Client Files folder on the test's disk.
    std::set<std::string> client_files() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(disk / "C" / "Clients" / "Smith", ec))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(DrakeDocumentsOnTheRealSidecar, ASyncAttachesTheClientAndCopiesItsPortalFilesOntoTheDisk) {
    // Only the match key: the client is attached to its one account (no last four to check), and with no
    // tax year only the loose files are in scope.
    auto answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(keys(*answer), (std::vector<std::string>{"success", "filePaths", "attachedAccount", "requiresManualAttach",
                                                       "portalsSignedOut", "foldersVisited", "collisions", "cabinet",
                                                       "cabinetMismatch", "message"}));
    EXPECT_EQ((*answer)["success"], true) << answer->dump();
    EXPECT_EQ((*answer)["attachedAccount"], (Json{{"name", "Smith, John"}, {"username", "jsmith1234"}, {"folderSizeKb", 12},
                                                   {"email", "john@smith.example"}, {"accessed", true}}));
    EXPECT_EQ((*answer)["requiresManualAttach"], false);
    EXPECT_EQ((*answer)["cabinet"], "working");
    EXPECT_EQ((*answer)["message"], "Synced 2 file(s).") << answer->dump();
    EXPECT_EQ(client_files(), (std::set<std::string>{"Engagement.pdf", "W-2.pdf"}));
    EXPECT_EQ(focus_requests(), 1u);
    EXPECT_TRUE(warnings().empty());

    // With the tax year: the loose files are already there, the year's folders come in (the second
    // "W-2.pdf" under Drake's rename), another year's folder is declined without being opened.
    answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey},
                                                 {"taxYear", 2025},
                                                 {"extraFolderPaths", Json::array({Json::array({"Personal", "{year}"})})}});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ((*answer)["success"], true) << answer->dump();
    EXPECT_EQ((*answer)["attachedAccount"], nullptr);
    EXPECT_EQ((*answer)["foldersVisited"][0]["skippedAlreadyPresent"], 2);
    EXPECT_EQ((*answer)["collisions"], Json::array({"w-2.pdf"}));
    std::vector<std::string> visited;
    for (const auto& f : (*answer)["foldersVisited"]) visited.push_back(f["path"].dump() + " " + f["reason"].get<std::string>());
    EXPECT_EQ(visited, (std::vector<std::string>{R"([] documents-to-preparer)", R"(["2025 W2s"] year-folder)",
                                                 R"(["Tax Year 23"] other-year-folder)", R"(["Personal","2025"] nested-year-folder)"}))
        << answer->dump();
    EXPECT_EQ(client_files(), (std::set<std::string>{"Engagement.pdf", "W-2.pdf", "W-2 (1).pdf", "Daycare.pdf"}));
    EXPECT_TRUE(std::count((*answer)["filePaths"].begin(), (*answer)["filePaths"].end(),
                           std::string(kClientFiles) + "\\W-2 (1).pdf"))
        << answer->dump();
    EXPECT_EQ(focus_requests(), 2u);
}

// A QuikPass run on the demo's return that pauses for the preparer: the name screen has a required
// field the payload leaves empty, and nobody answers Drake's prompt.
class DrakeDocumentsBesideAPausedRun : public DrakeDocumentsOnTheRealSidecar {
protected:
    json run = read_json(source("testing/fake_backend/samples/quikpass_run.json"));

    json drake_scenario() override {
        json scenario = read_json(source("simulator/scenarios/quikpass_demo.json"));
        for (auto& screen : scenario["drake"]["return"]["screens"])
            if (screen.value("nav_aid", "") == "btnScreen1")
                screen["controls"].push_back({{"auto_id", "txtMiddleInitial"}, {"type", "Edit"}, {"required", true}});
        run["forms"].erase(1);
        run["job"]["totalForms"] = 1;
        sidecar_paths.add_run(lumenook::testing::sidecar_run_from_json(run));
        backend.start();
        return scenario;
    }
    // The sidecar's /status once its run is in `wanted`, at most 60 s of the machine's time.
    json status_when(const std::string& wanted) {
        json status;
        for (int i = 0; i < 600; ++i) {
            const auto reply = fake_sidecar::control(state->sidecar_slot->get(), "/status");
            if (reply && reply->status == 200) status = json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
            if (status.is_object() && status.value("state", "") == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return status;
    }
};

TEST_F(DrakeDocumentsBesideAPausedRun, APausedRunMakesTheSidecarBusyAndDrakeDocumentsIsLeftAlone) {
    ASSERT_TRUE(call("start_sidecar"));
    const auto started = fake_sidecar::control(state->sidecar_slot->get(), "/run",
                                               {{"run_id", run.at("run_id")},
                                                {"client_id", run.at("client_id")},
                                                {"tax_year", 2025},
                                                {"platform", "drake_desktop"},
                                                {"schema_version", "1"},
                                                {"automation_token", run.at("token")},
                                                {"backend_base_url", backend.base_url()}});
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    const json paused = status_when("paused");
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump();
    EXPECT_EQ(paused["blocking_dialog"]["rule_id"], "required_fields_efile");

    // The fill run keeps Drake's hold while it waits for the preparer, and a hold whose worker still
    // works is never taken over: the refusal names it.
    const auto answer = call("desktop_drake_portals_sync", {{"matchKey", kMatchKey}});
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error()["kind"], "SidecarBusy");
    EXPECT_TRUE(answer.error()["message"].get<std::string>().starts_with(
        "Drake Portals sync failed: 409 Conflict \u2014 Drake is busy: operation 'fill' has been active for "))
        << answer.error().dump();
    EXPECT_EQ(focus_requests(), 1u);
    // Nothing was copied: Drake Documents was never opened.
    EXPECT_TRUE(client_files().empty());
}

}  // namespace drake_documents_commands_test

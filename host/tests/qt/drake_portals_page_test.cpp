// The client-creation page's Drake Portals mode in the real main window, end to end through the host:
// the page's cabinet and Drake Documents commands run on the host's own dispatcher, the host starts
// the fake sidecar as it starts the real one and carries the portal steps to its /documents routes,
// and the page's back-end calls reach the stand-in over HTTPS. The fake sidecar's syncs copy a
// portal's files into the fixture cabinet, which the page's import then reads through the host.
//
// Three runs: a pending portal client created in the cabinet and re-bound, then both rows synced and
// imported; a signed-out sync that fails its row and every later one without another sync; two
// pending clients with one name and last four refused before anything reaches Drake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "drake_page_cabinet.hpp"
#include "installed_fake_sidecar.hpp"
#include "lib.hpp"
#include "manifest/manifest.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "sidecar_lifecycle.hpp"
#include "signed_in_page.hpp"
#include "state.hpp"
#include "support/fake_sidecar_control.hpp"
#include "testing/client_creation_paths.hpp"

namespace fs = std::filesystem;
namespace sidecar_control = lumenook_desktop_lib::testing::fake_sidecar;
using namespace lumenook_desktop_lib;
using platform::Json;
using nlohmann::json;  // the fake sidecar's requests and the stand-in's batches, compared whatever their key order

namespace {

const fs::path portals_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);
constexpr const char* portals_token = "tok-qt-portals";

// The page offers Drake Portals only in the Windows app, so the probe first tells it it runs there.
// Then it opens the client-creation page, waits for the Drake rows, turns Drake Portals mode on (the
// portal client list is read through the host), adds the plan's clients by hand and reports the rows
// ("rows"; the test scripts the fake sidecar before it answers). It ticks the plan's rows in order,
// uploads, and once the run has ended reports its rows, its error and every toast shown meanwhile
// ("run"; sonner removes toasts after a few seconds, so they are noted as they show or change).
constexpr const char* portals_probe_script = R"JS((async (plan) => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  Object.defineProperty(navigator, "platform", { get: () => "Win32", configurable: true });
  Object.defineProperty(navigator, "userAgentData", { get: () => ({ platform: "Windows" }), configurable: true });
  const q = (selector) => document.querySelector(selector);
  const all = (selector) => [...document.querySelectorAll(selector)];
  const report = (stage, values) => window.__LUMENOOK_DESKTOP__.invoke("test_report", { stage, ...values });
  const until = async (test, ms) => {
    const deadline = performance.now() + ms;
    while (!test() && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    return test();
  };
  const toasts = [];
  const noteToasts = () => {
    for (const li of all("[data-sonner-toast]")) {
      const toast = { type: li.dataset.type ?? "", title: li.querySelector("[data-title]")?.textContent ?? "",
                      description: li.querySelector("[data-description]")?.textContent ?? "" };
      if (!toasts.some((t) => t.type === toast.type && t.title === toast.title && t.description === toast.description)) toasts.push(toast);
    }
  };
  new MutationObserver(noteToasts).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const type = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const rows = () => all("[data-drake-rows] [data-row-id]");
  const titleOf = (li) => li.querySelector("strong")?.textContent ?? "";
  const box = (li) => li.querySelector("input[type=checkbox]");

  await until(() => q('a[href="/pro/client-creation"]'), 20000);
  q('a[href="/pro/client-creation"]')?.click();
  await until(() => rows().length > 0 && (q("[data-locations-value]")?.textContent ?? "").startsWith("Scanned") && !q('[data-drake-form] [role="status"]'), 20000);
  const pill = () => q('[data-pill="portals"]');
  const tooltip = pill()?.getAttribute("title");
  pill()?.click();
  await until(() => pill()?.getAttribute("aria-pressed") === "true" && pill()?.textContent === "Downloading from portals" && pill()?.getAttribute("title") !== tooltip, 20000);
  const addDialog = `[role=dialog][aria-label="Add a client Drake doesn't have"]`;
  for (const client of plan.addByHand) {
    q('[data-pill="add-client"] button')?.click();
    await until(() => q(addDialog), 5000);
    type(q(`${addDialog} input[aria-label="Last name"]`), client.lastName);
    type(q(`${addDialog} input[aria-label="First name"]`), client.firstName);
    type(q(`${addDialog} input[aria-label="SSN or EIN"]`), client.ssn);
    [...q(addDialog).querySelectorAll("button")].find((b) => b.textContent === "Add")?.click();
    await until(() => !q(addDialog), 5000);
  }
  // The list rebuilt for the mode, which lists every client: BROWN, BOB without documents too.
  await until(() => rows().some((li) => titleOf(li) === "BROWN, BOB"), 20000);
  const wanted = (title) => plan.select.filter((t) => t === title).length;
  await until(() => plan.select.every((title) => rows().filter((li) => titleOf(li) === title).length >= wanted(title)), 20000);
  await report("rows", { rows: rows().map((li) => ({ id: li.dataset.rowId, title: titleOf(li) })), pillTitle: pill()?.getAttribute("title") ?? null });

  for (const title of plan.select) {
    const li = rows().find((r) => titleOf(r) === title && !box(r)?.checked);
    box(li)?.click();
    await until(() => box(li)?.checked, 5000);
  }
  const label = q("[data-upload]")?.textContent ?? null;
  q("[data-upload]")?.click();
  await until(() => q("[data-run-row]") && q("[data-upload]")?.textContent !== "Uploading…", 60000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  noteToasts();
  const runRows = all("[data-run-row]").map((p) => ({ key: p.dataset.runRow, status: p.dataset.status, text: p.textContent }));
  const listRows = rows().map((li) => ({ id: li.dataset.rowId, title: titleOf(li), text: li.textContent }));
  await report("run", { label, runRows, runError: q('[data-summary] [role="alert"]')?.textContent ?? null, toasts, listRows,
                        locations: q("[data-locations-value]")?.textContent ?? null });
}))JS";

struct PortalScenario {
    std::string name;  // of the environment and the grab
    Json plan;         // the probe's: {"addByHand": [{"lastName", "firstName", "ssn"}], "select": [row titles, as ticked]}
    // Scripts the fake sidecar once the page has read the portal client list through it, before the upload.
    std::function<void(const state::SidecarProcessInfo&)> script_sidecar;
};

struct PortalRun {
    Json rows_report, run_report;
    std::vector<std::string> page_calls;  // the host commands the page called, in order
    std::size_t page_calls_at_upload = 0;
    std::vector<std::string> page_log;    // the page's log lines, as they reach the host's front-end log
    json sidecar_requests = json::array();  // what the fake sidecar received, in order: {"method", "path", "body"}
    std::size_t sidecar_requests_at_upload = 0;
    std::vector<std::string> failures;

    // The Drake commands the page called from its upload on.
    std::vector<std::string> drake_calls_of_upload() const {
        std::vector<std::string> out;
        for (auto i = page_calls_at_upload; i < page_calls.size(); ++i)
            if (page_calls[i].find("drake") != std::string::npos) out.push_back(page_calls[i]);
        return out;
    }
    // The fake sidecar's requests from the upload on but the host's health probes: their paths; and
    // the bodies sent to `path`.
    std::vector<std::string> sidecar_paths_of_upload() const {
        std::vector<std::string> out;
        for (auto i = sidecar_requests_at_upload; i < sidecar_requests.size(); ++i)
            if (sidecar_requests[i]["path"] != "/health") out.push_back(sidecar_requests[i]["path"]);
        return out;
    }
    std::vector<json> sidecar_bodies(const std::string& path) const {
        std::vector<json> out;
        for (const auto& r : sidecar_requests)
            if (r["path"] == path) out.push_back(r["body"]);
        return out;
    }
    bool toasted(const std::string& type, const std::string& title) const {
        const auto& shown = run_report["toasts"];
        return std::any_of(shown.begin(), shown.end(), [&](const Json& t) { return t["type"] == type && t["title"] == title; });
    }
};

json fake_requests(const state::SidecarProcessInfo& sidecar) {
    if (!sidecar.port) return json::array();
    const auto answer = sidecar_control::control(sidecar, "/__fake/requests");
    return answer && answer->status == 200 ? json::parse(answer->body, nullptr, false) : json::array();
}

// Runs the page through `scenario` on a host of its own, with the fake sidecar installed as the host's
// sidecar; the stand-in back end is already serving.
PortalRun run_portal_page(const PortalScenario& scenario) {
    PortalRun run;
    const test_support::InstalledFakeSidecar install;

    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    if (!context) {
        run.failures.push_back(context.error());
        return run;
    }
    const auto answers = test_support::signed_in_host_answers(portals_token, context->manifest.version);
    auto desktop = platform::qt::make_qt_desktop(std::move(*context));
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(*desktop, runtime, {"drake_portals_page_test"});
    auto state = std::make_shared<AppState>();
    app.manage(state);
    app.manage(install.services());
    commands::Dispatcher dispatcher(app, build_command_table());

    const std::string probe = std::string(portals_probe_script) + "(" + scenario.plan.dump() + ");";
    std::mutex mu;
    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (request.command == "log_frontend") {
            std::lock_guard lock(mu);
            run.page_log.push_back(request.args.dump());
        }
        if (test_support::answer_start_up(d, request, answers, probe.c_str())) return true;
        if (request.command != "test_report") {
            std::lock_guard lock(mu);
            run.page_calls.push_back(request.command);
            return dispatcher.invoke(request);
        }
        const bool rows = request.args.value("stage", "") == "rows";
        {
            std::lock_guard lock(mu);
            (rows ? run.rows_report : run.run_report) = request.args;
            if (rows) run.page_calls_at_upload = run.page_calls.size();
        }
        // The fake sidecar is asked off the UI thread; the page goes on (or the run ends) after.
        std::thread([&d, &run, &mu, &scenario, state, rows, responder = request.responder] {
            const auto sidecar = state->sidecar_slot->get();
            if (rows && scenario.script_sidecar) scenario.script_sidecar(sidecar);
            json requests = fake_requests(sidecar);
            {
                std::lock_guard lock(mu);
                if (rows) run.sidecar_requests_at_upload = requests.size();
                else run.sidecar_requests = std::move(requests);
            }
            d.post_to_main([&d, &scenario, rows, responder] {
                if (rows) return responder->resolve(nullptr);
                QTimer::singleShot(300, [&d, &scenario, responder] {
                    test_support::save_window_grab(d, "main", portals_output_dir / ("qt_drake_portals_" + scenario.name + ".png"));
                    responder->resolve(nullptr);
                    d.exit(0);
                });
            });
        }).detach();
        return true;
    };

    const auto exit_code = test_support::run_with_watchdog(*desktop, test_support::main_window_config(), hooks, std::chrono::seconds(90));
    sidecar_lifecycle::stop_sidecar_process(app, *state);
    runtime.request_stop();
    if (!exit_code) run.failures.push_back(exit_code.error().message);
    else if (*exit_code != 0) run.failures.push_back("the page did not report in time; rows: " + run.rows_report.dump());
    return run;
}

// What the fake sidecar answers a sync whose Drake Documents shows the Portals sign-in box.
constexpr const char* kSignedOutSync =
    R"({"success":false,"file_paths":[],"attached_account":null,"requires_manual_attach":false,"portals_signed_out":true,)"
    R"("folders_visited":[],"collisions":[],"cabinet":"working","cabinet_mismatch":false,"message":"The Portals sign-in box is showing."})";

// A client's portal files, which the fake sidecar's syncs of `match_key` copy into `folder`.
void give_portal_files(const state::SidecarProcessInfo& sidecar, const std::string& match_key, const fs::path& folder, const json& files) {
    const json portal = {{"match_key", match_key}, {"folder", folder.string()}, {"files", files}};
    const auto answer = sidecar_control::control(sidecar, "/__fake/portal-files", portal);
    ASSERT_TRUE(answer && answer->status == 200) << "the fake sidecar did not take the portal files of " << match_key;
}

std::map<std::string, lumenook::testing::StagedUpload> uploads_by_name(const lumenook::testing::ClientCreationPaths& creation) {
    std::map<std::string, lumenook::testing::StagedUpload> out;
    for (const auto& u : creation.uploads()) out[u.filename] = u;
    return out;
}

// The fake sidecar's account list (documents_routes.cpp) holds "Smith, John", whom the cabinet has,
// and "Rivera, Alex", whom it has not: the mode's one pending client, with the temporary SSN of a
// portal name without four digits.
constexpr const char* kPortalOnly = "Rivera, Alex";
constexpr std::uint32_t kPortalOnlyTemporarySsn = 999000000;

// A fresh environment with the three-client cabinet, and the stand-in back end serving the signed-in
// preparer with Drake Documents connected and `flags` on.
struct PortalPageSetUp {
    explicit PortalPageSetUp(const std::string& name, const json& flags = json::object())
        : environment(test_support::prepare_environment(name)), stand_in(root / "tls", portals_token),
          creation(stand_in.backend, stand_in.web) {
        creation.set_connected("drake-documents", true);
        stand_in.web.set_feature_flags(flags);
        stand_in.start();
    }

    const test_support::TempFolder environment;
    const fs::path root = environment.path();
    const test_support::ThreeClientCabinet drake;
    test_support::HttpsStandIn stand_in;
    lumenook::testing::ClientCreationPaths creation;
};

}  // namespace

TEST(QtDrakePortalsPage, CreatesThePortalOnlyClientSyncsBothRowsIntoTheCabinetAndImportsWhatTheSyncsCopied) {
    const PortalPageSetUp page("drake-portals-import");
    const auto& drake = page.drake;

    const fs::path created_documents = drake.client_folder(kPortalOnlyTemporarySsn) / "Documents";
    const PortalScenario scenario{"import", Json{{"addByHand", Json::array()}, {"select", {kPortalOnly, "DOE, JANE"}}},
                                  [&](const state::SidecarProcessInfo& sidecar) {
                                      give_portal_files(sidecar, "Rivera, Alex (0000)", created_documents,
                                                        {{"ID card.pdf", "%PDF-1.4 Alex's ID"}});
                                      give_portal_files(sidecar, "DOE, JANE (1234)", drake.jane / "Documents",
                                                        {{"Portal W-2.pdf", "%PDF-1.4 Jane's portal W-2"}});
                                  }};
    const PortalRun run = run_portal_page(scenario);
    ASSERT_EQ(run.failures, std::vector<std::string>{});

    // The portal list came through the host: one client to create, one already in Drake.
    EXPECT_EQ(run.rows_report["pillTitle"], "Added 1 client from Drake Portals. 1 were already in Drake.") << run.rows_report.dump();
    const Json& rows = run.rows_report["rows"];
    ASSERT_EQ(rows.size(), 4u) << run.rows_report.dump();
    EXPECT_EQ(rows[0]["title"], kPortalOnly);
    EXPECT_TRUE(rows[0]["id"].get<std::string>().starts_with("pending:")) << rows[0].dump();

    // The portal steps in the host's order: Drake Documents closed, the client created, one rescan
    // (the new client shows at once), then each row synced, rescanned and read.
    EXPECT_EQ(run.drake_calls_of_upload(),
              (std::vector<std::string>{"desktop_drake_documents_close", "create_drake_documents_clients", "scan_drake_documents_clients",
                                        "desktop_drake_portals_sync", "scan_drake_documents_clients", "read_drake_documents_files",
                                        "read_drake_documents_file", "desktop_drake_documents_client_ssn",
                                        "desktop_drake_portals_sync", "scan_drake_documents_clients", "read_drake_documents_files",
                                        "read_drake_documents_file", "read_drake_documents_file", "read_drake_documents_file",
                                        "desktop_drake_documents_client_ssn"}));
    EXPECT_EQ(run.sidecar_paths_of_upload(), (std::vector<std::string>{"/documents/close", "/documents/sync", "/documents/sync"}));
    EXPECT_EQ(run.sidecar_bodies("/documents/accounts/list"), (std::vector<json>{{{"platform", "drake_documents"}}}));
    // The created client syncs under the name and last four the cabinet gave it; the first sync
    // restarts Drake Documents, the second does not.
    const auto syncs = run.sidecar_bodies("/documents/sync");
    ASSERT_EQ(syncs.size(), 2u);
    const json first_sync = {{"platform", "drake_documents"}, {"match_key", "Rivera, Alex (0000)"}, {"portal_name", nullptr},
                             {"portal_last_four", nullptr}, {"restart_documents", true}, {"tax_year", drake.tax_year},
                             {"extra_folder_paths", json::array()}, {"archive_path", json::array()}};
    EXPECT_EQ(syncs[0], first_sync);
    json second_sync = first_sync;
    second_sync["match_key"] = "DOE, JANE (1234)";
    second_sync["restart_documents"] = false;
    EXPECT_EQ(syncs[1], second_sync);

    // The cabinet holds the new client under its temporary SSN, with what its portal sync copied.
    EXPECT_NE(test_support::read_whole_file(drake.drake.roster_file()).find(kPortalOnly), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(created_documents / "ID card.pdf"));

    // Both rows done, with the steps' toasts.
    ASSERT_EQ(run.run_report["runRows"].size(), 2u) << run.run_report.dump();
    for (const auto& row : run.run_report["runRows"]) EXPECT_EQ(row["status"], "done") << run.run_report.dump();
    EXPECT_TRUE(run.run_report["runError"].is_null()) << run.run_report.dump();
    EXPECT_TRUE(run.toasted("success", "Created 1 client in Drake.")) << run.run_report["toasts"].dump();
    EXPECT_TRUE(run.toasted("success", "Synced 2 of 2 clients \u2014 6 files imported.")) << run.run_report["toasts"].dump();

    // The list follows the run's last scan: the created client by its cabinet folder, and DOE, JANE
    // with the file her sync added.
    EXPECT_EQ(run.run_report["locations"], "Scanned 1 folders \u00b7 4 clients") << run.run_report.dump();
    const Json& after = run.run_report["listRows"];
    const auto row_titled = [&](const char* title) {
        return std::find_if(after.begin(), after.end(), [&](const Json& r) { return r["title"] == title; });
    };
    const auto created_row = row_titled(kPortalOnly);
    ASSERT_NE(created_row, after.end()) << after.dump();
    EXPECT_FALSE((*created_row)["id"].get<std::string>().starts_with("pending:")) << after.dump();
    EXPECT_NE((*created_row)["text"].get<std::string>().find("1 local file \u00b7 download from portals"), std::string::npos) << after.dump();
    const auto jane_row = row_titled("DOE, JANE");
    ASSERT_NE(jane_row, after.end()) << after.dump();
    EXPECT_NE((*jane_row)["text"].get<std::string>().find("3 local files \u00b7 download from portals"), std::string::npos) << after.dump();

    // Staged: each client's summary file and every document, the synced ones byte for byte.
    auto uploads = uploads_by_name(page.creation);
    ASSERT_EQ(uploads.size(), 6u);
    EXPECT_EQ(uploads["ID card.pdf"].body, "%PDF-1.4 Alex's ID");
    EXPECT_EQ(uploads["Portal W-2.pdf"].body, "%PDF-1.4 Jane's portal W-2");
    EXPECT_EQ(uploads["W2.pdf"].body, "%PDF-1.4 wages of Jane");
    EXPECT_EQ(uploads["1040.pdf"].body, "%PDF-1.4 last year's return");
    ASSERT_TRUE(uploads.count("Rivera, Alex-drakePortals-submission.json"));
    const auto summary = json::parse(uploads["Rivera, Alex-drakePortals-submission.json"].body, nullptr, false);
    EXPECT_EQ(summary.value("Name", ""), kPortalOnly) << summary.dump();
    EXPECT_EQ(summary.value("Tax Years", ""), std::to_string(drake.tax_year)) << summary.dump();
    EXPECT_TRUE(uploads.count("DOE, JANE-drakePortals-submission.json"));

    // The SSNs went to the back end in the summary files only, never into a page log line.
    for (const auto& line : run.page_log) {
        for (const char* ssn : {"987651234", "987-65-1234", "999000000", "999-00-0000"}) EXPECT_EQ(line.find(ssn), std::string::npos) << line;
    }

    // One batch: the created client by the match key of its new cabinet folder, not its pending row.
    const auto batches = page.creation.batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0]["items"].size(), 2u) << batches[0].dump();
    const json& created_source = batches[0]["items"][0]["sources"][0];
    EXPECT_EQ(created_source["kind"], "submission") << batches[0].dump();
    EXPECT_FALSE(created_source["submissionId"].get<std::string>().starts_with("pending:")) << batches[0].dump();
    const auto jane = std::find_if(rows.begin(), rows.end(), [](const Json& r) { return r["title"] == "DOE, JANE"; });
    ASSERT_NE(jane, rows.end()) << run.rows_report.dump();
    EXPECT_EQ(batches[0]["items"][1]["sources"][0]["submissionId"].get<std::string>(), (*jane)["id"].get<std::string>()) << batches[0].dump();
    EXPECT_EQ(batches[0]["items"][0]["sources"][1]["uploadIds"].size(), 2u) << batches[0].dump();
    EXPECT_EQ(batches[0]["items"][1]["sources"][1]["uploadIds"].size(), 4u) << batches[0].dump();
}

TEST(QtDrakePortalsPage, ASignedOutSyncFailsItsRowAndEveryLaterOneWithoutAnotherSync) {
    const PortalPageSetUp page("drake-portals-signed-out");
    const auto& drake = page.drake;

    // The first sync answers as usual, every later one finds Portals signed out.
    const PortalScenario scenario{"signed_out", Json{{"addByHand", Json::array()}, {"select", {"DOE, JANE", "SMITH, JOHN", "BROWN, BOB"}}},
                                  [&](const state::SidecarProcessInfo& sidecar) {
                                      give_portal_files(sidecar, "DOE, JANE (1234)", drake.jane / "Documents",
                                                        {{"Portal W-2.pdf", "%PDF-1.4 Jane's portal W-2"}});
                                      const json usual = {{"route", "/documents/sync"}, {"times", 1}};
                                      const json signed_out = {{"route", "/documents/sync"}, {"status", 200}, {"body", kSignedOutSync}, {"times", -1}};
                                      const auto first = sidecar_control::control(sidecar, "/__fake/script", usual);
                                      const auto later = sidecar_control::control(sidecar, "/__fake/script", signed_out);
                                      ASSERT_TRUE(first && first->status == 200 && later && later->status == 200);
                                  }};
    const PortalRun run = run_portal_page(scenario);
    ASSERT_EQ(run.failures, std::vector<std::string>{});

    // Two syncs, none for the row after the signed-out one; nothing to create, so Drake Documents
    // was not closed.
    EXPECT_EQ(run.sidecar_paths_of_upload(), (std::vector<std::string>{"/documents/sync", "/documents/sync"}));
    const auto syncs = run.sidecar_bodies("/documents/sync");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0]["match_key"], "DOE, JANE (1234)");
    EXPECT_EQ(syncs[0]["restart_documents"], true);
    EXPECT_EQ(syncs[1]["match_key"], "SMITH, JOHN (1111)");
    EXPECT_EQ(syncs[1]["restart_documents"], false);
    const auto calls = run.drake_calls_of_upload();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "desktop_drake_portals_sync"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create_drake_documents_clients"), 0);

    // The synced row is imported; the signed-out row and the one after it fail with the sign-in text,
    // and the run ends with the sign-in toast.
    const std::string signed_out =
        "Not signed in to Drake Portals. Sign in to SecureFilePro in Drake Documents (the Login box on the Client Files pane), then upload again.";
    const Json& run_rows = run.run_report["runRows"];
    ASSERT_EQ(run_rows.size(), 3u) << run.run_report.dump();
    EXPECT_EQ(run_rows[0]["status"], "done") << run.run_report.dump();
    for (int i : {1, 2}) {
        EXPECT_EQ(run_rows[i]["status"], "failed") << run.run_report.dump();
        EXPECT_EQ(run_rows[i]["text"], "failed \u2014 " + signed_out) << run.run_report.dump();
    }
    EXPECT_TRUE(run.toasted("error", "Sign in to Drake Portals to import")) << run.run_report["toasts"].dump();

    const auto batches = page.creation.batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0]["items"].size(), 1u) << batches[0].dump();
    EXPECT_EQ(batches[0]["items"][0]["sources"][1]["uploadIds"].size(), 4u) << batches[0].dump();
    EXPECT_EQ(uploads_by_name(page.creation)["Portal W-2.pdf"].body, "%PDF-1.4 Jane's portal W-2");
}

TEST(QtDrakePortalsPage, TwoPendingClientsWithOneNameAndLastFourAreRefusedBeforeDrakeIsTouched) {
    const PortalPageSetUp page("drake-portals-twins", {{"DRAKE_PORTALS_ADD_CLIENT_MANUAL", true}});
    const auto& drake = page.drake;
    const std::string roster_before = test_support::read_whole_file(drake.drake.roster_file());

    const Json twins = {{{"lastName", "ROE"}, {"firstName", "RITA"}, {"ssn", "123-45-4821"}},
                        {{"lastName", "ROE"}, {"firstName", "RITA"}, {"ssn", "987-65-4821"}}};
    const PortalRun run = run_portal_page({"twins", Json{{"addByHand", twins}, {"select", {"ROE, RITA", "ROE, RITA"}}}, nullptr});
    ASSERT_EQ(run.failures, std::vector<std::string>{});

    // Nothing reached Drake from the upload on: no sidecar request, no cabinet command, the roster as it was.
    EXPECT_EQ(run.sidecar_paths_of_upload(), std::vector<std::string>{});
    EXPECT_EQ(run.drake_calls_of_upload(), std::vector<std::string>{});
    EXPECT_EQ(test_support::read_whole_file(drake.drake.roster_file()), roster_before);

    const std::string refusal =
        "ROE, RITA matches another client in this upload by both name and last four, and Drake can't tell them apart. Give one of them a "
        "different SSN, or import them one at a time.";
    const Json& run_rows = run.run_report["runRows"];
    ASSERT_EQ(run_rows.size(), 2u) << run.run_report.dump();
    for (const auto& row : run_rows) EXPECT_EQ(row["text"], "failed \u2014 " + refusal) << run.run_report.dump();
    const Json& run_error = run.run_report["runError"];
    ASSERT_TRUE(run_error.is_string()) << run.run_report.dump();
    EXPECT_NE(run_error.get<std::string>().find(refusal), std::string::npos) << run.run_report.dump();
    EXPECT_TRUE(page.creation.uploads().empty());
    EXPECT_TRUE(page.creation.batches().empty());
}

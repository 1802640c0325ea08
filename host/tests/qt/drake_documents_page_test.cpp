// The Drake Documents import of the client-creation page in the real main window, its cabinet
// commands answered by the host's own on a cabinet built on disk (LUMENOOK_DRAKE_DRIVE_BASE names the
// fixture's drives) and its back-end calls reaching the stand-in over HTTPS: the form lists the
// scanned clients that have documents (the grab is checked and kept beside the test for a look), and
// importing one client reads its files through the host and stages them with its summary file in one
// creation batch, followed to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QTimer>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "drake_page_cabinet.hpp"
#include "lib.hpp"
#include "manifest/manifest.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "signed_in_page.hpp"
#include "state.hpp"
#include "testing/client_creation_paths.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

const fs::path drake_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);
constexpr const char* drake_token = "tok-qt-drake";

// Opens the client-creation page, waits for the Drake form's rows and reports them ("rows"; the test
// grabs the window before it answers); then ticks DOE, JANE, presses Upload and reports the run's rows
// once the run has ended ("run").
constexpr const char* drake_probe_script = R"JS((async () => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  const q = (selector) => document.querySelector(selector);
  const report = (stage, values) => window.__LUMENOOK_DESKTOP__.invoke("test_report", { stage, ...values });
  const until = async (test, ms) => {
    const deadline = performance.now() + ms;
    while (!test() && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    return test();
  };
  await until(() => q('a[href="/pro/client-creation"]'), 20000);
  q('a[href="/pro/client-creation"]')?.click();
  const listed = () => {
    const value = q("[data-locations-value]")?.textContent ?? "";
    return q("[data-drake-rows] [data-row-id]") && value.startsWith("Scanned") && !q('[data-drake-form] [role="status"]');
  };
  await until(listed, 20000);
  const rows = [...document.querySelectorAll("[data-drake-rows] [data-row-id]")].map((li) => {
    const r = li.getBoundingClientRect();
    return { id: li.dataset.rowId, title: li.querySelector("strong")?.textContent ?? "", text: li.textContent,
             rect: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] };
  });
  await report("rows", { rows, locations: q("[data-locations-value]")?.textContent ?? null, notice: q("[data-scan-notice]")?.dataset.scanNotice ?? null });
  const jane = [...document.querySelectorAll("[data-drake-rows] [data-row-id]")].find((li) => li.querySelector("strong")?.textContent === "DOE, JANE");
  jane?.querySelector("input[type=checkbox]")?.click();
  await until(() => q("[data-upload]")?.textContent === "Upload 1 Client", 5000);
  const label = q("[data-upload]")?.textContent ?? null;
  q("[data-upload]")?.click();
  await until(() => q("[data-upload]")?.textContent === "Uploading…", 5000);
  await until(() => q("[data-upload]")?.textContent !== "Uploading…", 30000);
  const runRows = [...document.querySelectorAll("[data-run-row]")].map((p) => ({ key: p.dataset.runRow, status: p.dataset.status, text: p.textContent }));
  await report("run", { label, runRows, runError: q('[data-summary] [role="alert"]')?.textContent ?? null });
})();)JS";

// Pixels of `image` inside `rect` (x, y, width, height) well darker than the card's white: drawn text.
int dark_pixels_in(const QImage& image, const Json& rect) {
    int n = 0;
    const int left = rect[0], top = rect[1], width = rect[2], height = rect[3];
    for (int y = std::max(top, 0); y < std::min(top + height, image.height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + width, image.width()); ++x) {
            if (image.pixelColor(x, y).lightness() < 160) ++n;
        }
    }
    return n;
}

}  // namespace

TEST(QtDrakeDocumentsPage, ListsTheCabinetsClientsAndImportsOneThroughTheHost) {
    const auto environment = test_support::prepare_environment("drake-documents");
    const fs::path& root = environment.path();
    // This year's working cabinet on drive C: two clients with documents, one without.
    const test_support::ThreeClientCabinet drake;
    const int tax_year = drake.tax_year;
    const fs::path& jane = drake.jane;

    test_support::HttpsStandIn stand_in(root / "tls", drake_token);
    lumenook::testing::ClientCreationPaths creation(stand_in.backend, stand_in.web);
    creation.set_connected("drake-documents", true);
    stand_in.start();

    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    ASSERT_TRUE(context) << context.error();
    const auto answers = test_support::signed_in_host_answers(drake_token, context->manifest.version);
    auto desktop = platform::qt::make_qt_desktop(std::move(*context));

    // The host's own commands behind the page, on a state of their own.
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(*desktop, runtime, {"drake_documents_page_test"});
    app.manage(std::make_shared<AppState>());
    commands::Dispatcher dispatcher(app, build_command_table());

    std::mutex mu;
    Json rows_report, run_report;
    std::vector<std::string> host_calls;
    std::vector<std::string> page_log;  // the page's log lines, as they reach the host's front-end log
    const platform::AppConfig config = test_support::main_window_config();

    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (request.command == "log_frontend") {
            std::lock_guard lock(mu);
            page_log.push_back(request.args.dump());
        }
        if (test_support::answer_start_up(d, request, answers, drake_probe_script)) return true;
        if (request.command == "test_report") {
            const bool rows = request.args.value("stage", "") == "rows";
            {
                std::lock_guard lock(mu);
                (rows ? rows_report : run_report) = request.args;
            }
            if (!rows) {
                request.responder->resolve(nullptr);
                d.post_to_main([&d] { d.exit(0); });
                return true;
            }
            // The page goes on only once the rows are grabbed, after a moment for them to be painted.
            auto responder = request.responder;
            d.post_to_main([&d, responder] {
                QTimer::singleShot(300, [&d, responder] {
                    test_support::save_window_grab(d, "main", drake_output_dir / "qt_drake_documents_rows.png");
                    responder->resolve(nullptr);
                });
            });
            return true;
        }
        {
            std::lock_guard lock(mu);
            host_calls.push_back(request.command);
        }
        return dispatcher.invoke(request);
    };

    const auto exit_code = test_support::run_with_watchdog(*desktop, config, hooks, std::chrono::seconds(60));
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(*exit_code, 0) << "the page did not report in time; rows: " << rows_report.dump();

    std::lock_guard lock(mu);
    // Only the clients with documents this tax year, in the scan's order.
    const Json& rows = rows_report["rows"];
    ASSERT_EQ(rows.size(), 2u) << rows_report.dump();
    EXPECT_EQ(rows[0]["title"], "DOE, JANE");
    EXPECT_NE(rows[0]["text"].get<std::string>().find("2 files"), std::string::npos) << rows[0].dump();
    EXPECT_NE(rows[0]["text"].get<std::string>().find(std::to_string(tax_year) + " · Documents"), std::string::npos) << rows[0].dump();
    EXPECT_EQ(rows[1]["title"], "SMITH, JOHN");
    EXPECT_EQ(rows_report["locations"], "Scanned 1 folders · 3 clients") << rows_report.dump();
    EXPECT_TRUE(rows_report["notice"].is_null()) << rows_report.dump();
    const std::string jane_key = rows[0]["id"];

    // The grab shows the rows: the manifest's size, and text drawn where each row is.
    QImage grab;
    ASSERT_TRUE(grab.load(QString::fromStdString((drake_output_dir / "qt_drake_documents_rows.png").string())));
    EXPECT_EQ(grab.width(), 1280);
    EXPECT_EQ(grab.height(), 720);
    for (const auto& row : rows) EXPECT_GT(dark_pixels_in(grab, row["rect"]), 40) << "no text painted for " << row.dump();

    // The run ended with the client done.
    EXPECT_EQ(run_report["label"], "Upload 1 Client") << run_report.dump();
    ASSERT_EQ(run_report["runRows"].size(), 1u) << run_report.dump();
    EXPECT_EQ(run_report["runRows"][0]["status"], "done") << run_report.dump();
    EXPECT_TRUE(run_report["runError"].is_null()) << run_report.dump();

    // The files came through the host's cabinet commands, one file at a time.
    const auto calls = [&](const std::string& command) { return std::count(host_calls.begin(), host_calls.end(), command); };
    EXPECT_GE(calls("scan_drake_documents_clients"), 1);
    EXPECT_EQ(calls("read_drake_documents_files"), 1);
    EXPECT_EQ(calls("read_drake_documents_file"), 2);
    EXPECT_EQ(calls("desktop_drake_documents_client_ssn"), 1);

    // Staged: the summary file and the two documents with the bytes on disk.
    const auto uploads = creation.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    std::map<std::string, lumenook::testing::StagedUpload> by_name;
    for (const auto& u : uploads) by_name[u.filename] = u;
    ASSERT_TRUE(by_name.count("DOE, JANE-drakeDocuments-submission.json"));
    const auto summary = Json::parse(by_name["DOE, JANE-drakeDocuments-submission.json"].body, nullptr, false);
    EXPECT_EQ(summary.value("Name", ""), "DOE, JANE") << summary.dump();
    EXPECT_EQ(summary.value("Email", ""), "jane@doe.example") << summary.dump();
    EXPECT_EQ(summary.value("SSN", ""), "987-65-1234") << summary.dump();
    EXPECT_EQ(summary.value("Tax Years", ""), std::to_string(tax_year)) << summary.dump();
    EXPECT_EQ(by_name["W2.pdf"].body, test_support::read_whole_file(jane / "Documents" / "W2.pdf"));
    EXPECT_EQ(by_name["1040.pdf"].body, test_support::read_whole_file(jane / "Documents" / "1040.pdf"));

    // One batch naming the client by its match key with the three staged files, followed to its end.
    const auto batches = creation.batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["taxYear"], tax_year);
    ASSERT_EQ(batches[0]["items"].size(), 1u) << batches[0].dump();
    const Json& sources = batches[0]["items"][0]["sources"];
    ASSERT_EQ(sources.size(), 2u) << batches[0].dump();
    EXPECT_EQ(sources[0], (Json{{"kind", "submission"}, {"source", "drakeDocuments"}, {"submissionId", jane_key}}));
    std::set<std::string> staged_ids;
    for (const auto& u : uploads) staged_ids.insert(u.upload_id);
    EXPECT_EQ(sources[1]["kind"], "files");
    EXPECT_EQ(sources[1]["uploadIds"].get<std::set<std::string>>(), staged_ids);
    // The SSN went to the back end in the summary file only, never into a page log line.
    EXPECT_TRUE(std::any_of(page_log.begin(), page_log.end(), [](const auto& l) { return l.find("Drake index refreshed") != std::string::npos; }))
        << "the page's Drake lines did not reach the host";
    for (const auto& line : page_log) {
        EXPECT_EQ(line.find("987-65-1234"), std::string::npos) << line;
        EXPECT_EQ(line.find("987651234"), std::string::npos) << line;
    }
    const auto polls = stand_in.backend.requests_to("/api/client-creation/batches/batch-1/");
    EXPECT_GE(std::count_if(polls.begin(), polls.end(), [](const auto& r) { return r.method == "GET"; }), 2);
}

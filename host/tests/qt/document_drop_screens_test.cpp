// The Document Drop companion window on the embedded front end, every command it calls answered by the
// host's own commands on a store seeded with batches (two collecting, one sending), signed in, and the
// feature flag served by the stand-in back end over HTTPS: the inbox, a batch review and an upload
// status, each grabbed, checked (the window's size, the screen rather than the loading card, the
// header's status dot in its colour) and kept beside the test for a look; and a merge whose revisions
// went stale behind the page's back, refused by the real merge command, showing the conflict text and
// reloading the lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "auth_storage.hpp"
#include "commands/dispatch.hpp"
#include "document_drop/db.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/state.hpp"
#include "lib.hpp"
#include "manifest/manifest.hpp"
#include "platform/credentials.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "signed_in_page.hpp"
#include "state.hpp"
#include "unit/document_drop_seed.hpp"
#include "unit/document_drop_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = lumenook_desktop_lib;
namespace dd = lumenook_desktop_lib::document_drop;
using lib::platform::Json;

const fs::path screens_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);
constexpr const char* screens_token = "tok-qt-document-drop";
constexpr const char* screens_device = "4a7d1ed4-14c5-4b6a-9a2c-6c0b0e2f9d11";
constexpr const char* kCompanionTitle = "Lumenook Document Drop";

// Walks the companion: the inbox ("inbox"), batch A's review ("review"), the sending batch's upload
// status ("status"), the inbox once more ("before-merge": the test makes the page's revisions stale
// before it answers), then "Merge into…" from batch B onto batch A and the dialog's alert ("conflict").
// Each report carries the status dot's centre, so that the test can read its colour off the grab.
constexpr const char* screens_probe_script = R"JS((async () => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  const desktop = window.__LUMENOOK_DESKTOP__;
  const q = (selector) => document.querySelector(selector);
  const all = (selector) => [...document.querySelectorAll(selector)];
  const until = async (test, ms) => {
    const deadline = performance.now() + ms;
    while (!test() && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    return test();
  };
  const dot = () => {
    const e = q("[data-status-dot]");
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { status: e.dataset.statusDot, x: r.left + r.width / 2, y: r.top + r.height / 2, scale: devicePixelRatio };
  };
  const report = (stage, values) => desktop.invoke("test_report", { stage, dot: dot(), subtitle: q("[data-subtitle]")?.textContent ?? null, ...values });
  const show = (target) => desktop.invoke("show_document_drop_window", { request: { target, presentation: "explicit" } });
  const rows = (list) => all(`[data-list-name="${list}"] [data-batch-row]`).map((li) => li.dataset.batchRow);
  const inboxShown = () => q('[data-screen="inbox"]') && rows("needsReview").length === 2 && rows("queued").length === 1;

  await until(inboxShown, 30000);
  await report("inbox", { needsReview: rows("needsReview"), queued: rows("queued"), text: q('[data-screen="inbox"]')?.textContent ?? null });

  await show({ kind: "batch", localBatchId: "__BATCH_A__" });
  await until(() => q('[data-screen="review"]') && all("[data-file-row]").length === 3, 20000);
  await report("review", { files: all("[data-file-row]").map((li) => `${li.querySelector("label")?.textContent} ${li.querySelector("[data-size]")?.textContent}`) });

  await show({ kind: "batch", localBatchId: "__BATCH_SENDING__" });
  await until(() => q('[data-screen="upload-status"]'), 20000);
  await report("status", { text: q('[data-screen="upload-status"]')?.textContent ?? null });

  await show({ kind: "inbox" });
  await until(inboxShown, 20000);
  await report("before-merge", {});
  const source = q('[data-list-name="needsReview"] [data-batch-row="__BATCH_B__"]');
  [...(source?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Merge into…")?.click();
  await until(() => q('[role="dialog"] [role="option"]'), 5000);
  q('[role="dialog"] [role="option"]')?.click();
  await until(() => [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent === "Merge batches" && !b.disabled), 5000);
  [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Merge batches")?.click();
  await until(() => q('[role="dialog"] [role="alert"]'), 10000);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("conflict", { alert: q('[role="dialog"] [role="alert"]')?.textContent ?? null, screen: q("[data-screen]")?.dataset.screen ?? null });
})();)JS";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// A collecting batch of the tenant with its files (staged, selected), as the intake leaves it.
dd::Uuid add_collecting_batch(dd::db::Connection& c, const dd::persistence::TenantScope& tenant, const std::vector<std::string>& names,
                              std::int64_t created_ms) {
    const auto id = dd::random_uuid();
    auto batch = c.prepare(
        "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, device_id, "
        "lifecycle_state, destination_mode, revision, created_at, updated_at, display_sequence) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "'collecting', 'unassigned', 0, ?7, ?7, (SELECT COALESCE(MAX(display_sequence), 0) + 1 FROM local_batches))");
    EXPECT_TRUE(batch.has_value());
    EXPECT_TRUE(batch->bind_all(id.to_string(), dd::random_uuid().to_string(), dd::random_uuid().to_string(), tenant.account_id,
                                tenant.business_id, tenant.device_id.to_string(), std::to_string(created_ms))
                    .run()
                    .has_value());
    // Sizes the review shows in each unit: "1.5 KB", "1.0 MB", "300 B".
    const std::int64_t sizes[] = {1536, 1048576, 300};
    std::size_t n = 0;
    for (const auto& name : names) {
        const std::int64_t size = sizes[n++ % 3];
        auto file = c.prepare(
            "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, file_state, "
            "source_path, is_selected_for_send, checksum_sha256, size_bytes, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'staged', ?6, 1, ?7, ?8, ?9, ?9)");
        EXPECT_TRUE(file.has_value());
        EXPECT_TRUE(file->bind_all(dd::random_uuid().to_string(), id.to_string(), tenant.account_id, tenant.business_id,
                                   tenant.device_id.to_string(), "C:\\Users\\pat\\Lumenook Drop\\" + name, dd::sha256_hex(name), size,
                                   std::to_string(created_ms + std::int64_t(n)))
                        .run()
                        .has_value());
    }
    return id;
}

// Hands the page its answer and tells `seen` what it was.
class RecordingResponder final : public lib::platform::InvokeResponder {
public:
    RecordingResponder(std::shared_ptr<lib::platform::InvokeResponder> page, std::function<void(bool, const Json&)> seen)
        : page_(std::move(page)), seen_(std::move(seen)) {}

protected:
    void deliver(bool ok, Json value) override {
        seen_(ok, value);
        if (ok) page_->resolve(std::move(value));
        else page_->reject(std::move(value));
    }

private:
    std::shared_ptr<lib::platform::InvokeResponder> page_;
    std::function<void(bool, const Json&)> seen_;
};

// Pixels within `tolerance` of `colour` (opaque ones only: the window around the card is transparent).
int pixels_near(const QImage& image, QColor colour, int tolerance = 24) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                ++n;
        }
    return n;
}

// The colour at the status dot's centre in the grab.
QColor dot_colour(const QImage& image, const Json& dot) {
    if (!dot.is_object()) return QColor();
    const double scale = dot.value("scale", 1.0);
    return image.pixelColor(int(dot.value("x", 0.0) * scale), int(dot.value("y", 0.0) * scale));
}

bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance && std::abs(a.blue() - b.blue()) < tolerance;
}

// Dark (text) pixels below the header: a screen was painted, not the loading card.
int text_pixels_below(const QImage& image, int top) {
    int n = 0;
    for (int y = top; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 120) ++n;
        }
    return n;
}

}  // namespace

TEST(QtDocumentDropScreens, InboxReviewUploadStatusAndAStaleMergeOnTheRealHostsCommands) {
    const auto environment = lib::test_support::prepare_environment("document-drop-screens");
    const fs::path& root = environment.path();

    lib::test_support::HttpsStandIn stand_in(root / "tls", screens_token);
    stand_in.web.set_feature_flags({{"DOCUMENT_DROP_ENABLED", true}});
    stand_in.start();

    auto context = lib::manifest::build_application_context_on_thread(lib::manifest::embedded_application());
    ASSERT_TRUE(context) << context.error();
    const auto main_answers = lib::test_support::signed_in_host_answers(screens_token, context->manifest.version);
    auto desktop = lib::platform::qt::make_qt_desktop(std::move(*context));

    // The host's state: signed in (credentials, device id), the Document Drop runtime, and a migrated
    // store holding the fixture batches with monitoring on.
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    lib::AppHandle app(*desktop, runtime, {"document_drop_screens_test"});
    app.manage(std::make_shared<lib::AppState>());
    auto credentials = std::make_shared<lib::auth_storage::AuthCredentialStorage>(std::make_shared<lib::platform::MemoryCredentials>());
    ASSERT_TRUE(lib::auth_storage::save_credentials(*credentials, {"access", "refresh", "u1", "b1", "north-office", "North Office",
                                                                   "preparer@example.com", 1})
                    .has_value());
    app.manage(credentials);
    app.manage(dd::runtime::make_document_drop_runtime_state());
    const dd::persistence::TenantScope tenant{"u1", "b1", dd::Uuid::parse(screens_device).value()};
    fs::create_directories(root / "store");
    auto database = document_drop_test::open_migrated(root / "store");
    app.manage(std::make_shared<dd::db::DocumentDropPersistenceState>(dd::db::DocumentDropPersistenceState{database, std::nullopt}));
    dd::Uuid batch_a, batch_b;
    document_drop_test::SeededBatch sending;
    {
        auto guard = database->lock();
        ASSERT_TRUE(guard.has_value());
        auto& c = **guard;
        batch_a = add_collecting_batch(c, tenant, {"w2.pdf", "1099-int.pdf", "receipt.jpg"}, 1767225600000);
        batch_b = add_collecting_batch(c, tenant, {"k1.pdf"}, 1767312000000);
        document_drop_test::BatchSeed seed;
        seed.lifecycle = "syncing";
        seed.file_state = "uploading";
        seed.files = {{"brokerage.pdf", "%PDF-1.4 brokerage"}};
        sending = document_drop_test::seed_batch(c, tenant, root / "drop", root / "staging", seed);
        ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, tenant, true).has_value());
    }

    lib::commands::Dispatcher dispatcher(app, lib::build_command_table());
    const std::string probe = replaced(replaced(replaced(screens_probe_script, "__BATCH_A__", batch_a.to_string()), "__BATCH_B__",
                                                batch_b.to_string()),
                                       "__BATCH_SENDING__", sending.id.to_string());

    std::mutex mu;
    std::map<std::string, Json> reports;
    std::vector<std::string> companion_calls;
    std::vector<std::string> merge_answers;
    std::map<std::string, QImage> grabs;
    lib::platform::PhysicalSize companion_size;

    lib::platform::AppConfig config = lib::test_support::main_window_config();
    config.single_instance = false;
    config.windows.front().visible = false;

    lib::platform::AppHooks hooks;
    hooks.setup = [&](lib::platform::Desktop& d) -> tl::expected<void, std::string> {
        auto store = d.open_store("auth.dat");
        if (!store) return tl::unexpected(std::string("auth.dat did not open"));
        (*store)->set("device_id", screens_device);
        return {};
    };
    hooks.invoke = [&](lib::platform::Desktop& d, lib::platform::InvokeRequest& request) {
        if (request.window_label != "document-drop") {
            // The hidden main window's page: the answers of a signed-in host, so that nothing starts.
            if (const auto found = main_answers.find(request.command); found != main_answers.end()) {
                request.responder->resolve(found->second);
                return true;
            }
            return dispatcher.invoke(request);
        }
        if (request.command == "get_access_token" || request.command == "log_frontend") {
            request.responder->resolve(main_answers.at(request.command));
            return true;
        }
        if (request.command == "test_report") {
            const std::string stage = request.args.value("stage", "");
            {
                std::lock_guard lock(mu);
                reports[stage] = request.args;
            }
            if (stage == "before-merge") {
                // Another change reached both batches after the page loaded the lists, unannounced.
                auto guard = database->lock();
                if (guard)
                    (void)(*guard)->execute_batch("UPDATE local_batches SET revision = revision + 1 WHERE local_batch_id IN ('" +
                                                  batch_a.to_string() + "', '" + batch_b.to_string() + "')");
                request.responder->resolve(nullptr);
                return true;
            }
            // The page goes on once its screen is grabbed, after a moment for it to be painted.
            auto responder = request.responder;
            d.post_to_main([&, stage, responder] {
                QTimer::singleShot(400, [&, stage, responder] {
                    const fs::path file = screens_output_dir / ("qt_document_drop_" + stage + ".png");
                    lib::test_support::save_window_grab(d, "document-drop", file);
                    {
                        std::lock_guard lock(mu);
                        grabs[stage].load(QString::fromStdString(file.string()));
                        if (auto w = d.window("document-drop")) companion_size = w->inner_size().value_or(lib::platform::PhysicalSize{});
                    }
                    responder->resolve(nullptr);
                    if (stage == "conflict") d.exit(0);
                });
            });
            return true;
        }
        if (request.command == "webview_mounted") {
            d.post_to_main([probe] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowTitle() == QString::fromUtf8(kCompanionTitle))
                        if (auto* view = top->findChild<QWebEngineView*>()) view->page()->runJavaScript(QString::fromStdString(probe));
            });
        }
        {
            std::lock_guard lock(mu);
            companion_calls.push_back(request.command);
        }
        if (request.command == "merge_document_drop_groups_command")
            request.responder = std::make_shared<RecordingResponder>(request.responder, [&](bool ok, const Json& value) {
                std::lock_guard lock(mu);
                merge_answers.push_back((ok ? "ok: " : "refused: ") + (value.is_string() ? value.get<std::string>() : value.dump()));
            });
        return dispatcher.invoke(request);
    };
    hooks.run_event = [&](lib::platform::Desktop& d, const lib::platform::RunEvent& event) {
        if (event.kind != lib::platform::RunEventKind::Ready) return;
        d.post_to_main([&] {
            auto responder = std::make_shared<lib::test_support::FutureResponder>();
            lib::platform::InvokeRequest show{"show_document_drop_window",
                                              {{"request", {{"target", {{"kind", "inbox"}}}, {"presentation", "explicit"}}}}, "main",
                                              responder};
            dispatcher.invoke(show);
        });
    };

    const auto exit_code = lib::test_support::run_with_watchdog(*desktop, config, hooks, std::chrono::seconds(120));
    runtime.request_stop();
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    std::lock_guard lock(mu);
    ASSERT_EQ(*exit_code, 0) << "the companion did not get through its screens in time; reached: "
                             << [&] {
                                    std::string s;
                                    for (const auto& [stage, _] : reports) s += stage + " ";
                                    return s;
                                }();

    // The brand, the card's surface and the error red as the shared stylesheet sets them; the surface
    // and the red follow the page's light or dark theme, which follows the local hour.
    const QColor brand(0x6d, 0x28, 0xd9), light_red(0xb9, 0x1c, 0x1c), dark_red(0xf8, 0x71, 0x71);
    const QColor light_surface(255, 255, 255), dark_surface(0x16, 0x16, 0x18);
    // Each grab: the window's size and a screen painted below the header; on the three screens the
    // card and the status dot in the review colour (two batches wait for review). The conflict
    // dims the window behind its dialog, whose alert is red.
    for (const std::string stage : {"inbox", "review", "status", "conflict"}) {
        SCOPED_TRACE(stage);
        const Json& r = reports[stage];
        const QImage& grab = grabs[stage];
        ASSERT_FALSE(grab.isNull());
        EXPECT_EQ(grab.width(), int(companion_size.width));
        EXPECT_EQ(grab.height(), int(companion_size.height));
        EXPECT_GE(grab.width(), 380);
        EXPECT_GE(grab.height(), 460);
        EXPECT_EQ(r["dot"].value("status", ""), "review") << r.dump();
        EXPECT_GT(text_pixels_below(grab, 90), 400) << "nothing painted below the header";
        if (stage == "conflict") {
            EXPECT_GT(std::max(pixels_near(grab, light_red), pixels_near(grab, dark_red)), 60) << "the conflict text is not painted red";
            continue;
        }
        EXPECT_TRUE(near(dot_colour(grab, r["dot"]), brand)) << dot_colour(grab, r["dot"]).name().toStdString();
        EXPECT_GT(std::max(pixels_near(grab, light_surface, 4), pixels_near(grab, dark_surface, 4)),
                  grab.width() * grab.height() / 3)
            << "no card in the surface colour";
    }
    EXPECT_NE(grabs["inbox"], grabs["review"]);
    EXPECT_NE(grabs["review"], grabs["status"]);

    // The inbox: both collecting batches to review, the sending one queued.
    const Json& inbox = reports["inbox"];
    EXPECT_EQ(inbox["needsReview"].size(), 2u) << inbox.dump();
    EXPECT_EQ(inbox["queued"], Json::array({sending.id.to_string()})) << inbox.dump();
    EXPECT_EQ(inbox["subtitle"], "Active business: North Office") << inbox.dump();

    // The review lists batch A's files with their sizes, and names the batch in the header.
    const Json& review = reports["review"];
    auto files = review["files"].get<std::vector<std::string>>();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"1099-int.pdf 1.0 MB", "receipt.jpg 300 B", "w2.pdf 1.5 KB"})) << review.dump();
    EXPECT_NE(review["subtitle"].get<std::string>().find("Reviewing Batch"), std::string::npos) << review.dump();

    // The upload status of the sending batch.
    const std::string status = reports["status"].value("text", "");
    EXPECT_NE(status.find("Sending to Lumenook"), std::string::npos) << status;

    // The stale merge: the real command refused it, the page showed the conflict text and reloaded the lists.
    EXPECT_EQ(reports["conflict"]["alert"], "One of these batches changed. Review the latest state and try again.")
        << reports["conflict"].dump();
    EXPECT_EQ(reports["conflict"]["screen"], "inbox");
    ASSERT_EQ(merge_answers.size(), 1u);
    EXPECT_TRUE(merge_answers[0].starts_with("refused: ") && merge_answers[0].find("revision conflict: expected 0, found 1") != std::string::npos)
        << merge_answers[0];
    const auto merge = std::find(companion_calls.begin(), companion_calls.end(), "merge_document_drop_groups_command");
    ASSERT_NE(merge, companion_calls.end()) << "the merge never reached the host";
    EXPECT_NE(std::find(merge, companion_calls.end(), "get_document_drop_manager_snapshot"), companion_calls.end())
        << "the lists were not reloaded after the conflict";
    auto guard = database->lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(document_drop_test::query_int(**guard, "SELECT COUNT(*) FROM local_files WHERE local_batch_id = '" + batch_a.to_string() + "'"), 3)
        << "the refused merge moved files";
    EXPECT_EQ(document_drop_test::query_text(**guard, "SELECT lifecycle_state FROM local_batches WHERE local_batch_id = '" +
                                                          batch_b.to_string() + "'"),
              "collecting");
}

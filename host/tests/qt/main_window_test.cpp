// The main window on the embedded front end, signed in against the stand-in back end: the page asks
// the back end at its shipped address, which Chromium resolves here to the stand-in serving HTTPS
// with a certificate made for the test; the updater's feed is a loopback one with a newer release.
// The host's commands are answered by the test as a signed-in host with a healthy sidecar would.
// The grab is checked (size, the footer's connected colour where the splash has none) and kept
// beside the test for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <QImage>
#include <QTimer>

#include "manifest/manifest.hpp"
#include "platform/plugins/page_plugins.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "signed_in_page.hpp"
#include "testing/fake_backend.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

const fs::path main_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);
constexpr const char* web_token = "tok-qt-main";
constexpr const char* newer_version = "99.1.0";

// Waits in the page until it shows the signed-in home with the update strip and a full connection
// signal in the footer, then reports what it shows as "test_report" (or what it had after 60 s).
constexpr const char* main_probe_script = R"JS((async () => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  const q = (selector) => document.querySelector(selector);
  const seen = () => ({
    path: location.pathname,
    page: q("[data-page]")?.dataset.page ?? null,
    banner: q('[data-slot="appUpdate"]')?.dataset.phase ?? null,
    bannerText: q('[data-slot="appUpdate"]')?.textContent ?? null,
    signal: q('[data-slot="diagnostics"] [data-signal]')?.dataset.signal ?? null,
    drake: q('[data-indicator="drake"] [data-level]')?.dataset.level ?? null,
    footerText: q('[data-slot="diagnostics"]')?.textContent ?? null,
  });
  const deadline = performance.now() + 60000;
  let s = seen();
  while (performance.now() < deadline) {
    s = seen();
    if (s.page === "home" && s.banner === "available" && s.signal === "full" && s.drake === "connected" &&
        s.footerText.includes("App v")) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await window.__LUMENOOK_DESKTOP__.invoke("test_report", s);
})();)JS";

// Pixels of the image's rows [top, bottom) within `tolerance` of the colour.
int count_near(const QImage& image, QColor colour, int top, int bottom, int tolerance = 24) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                ++n;
        }
    }
    return n;
}

}  // namespace

TEST(QtMainWindow, SignedInShowsTheFooterAndTheUpdateBanner) {
    const auto environment = test_support::prepare_environment("main");
    const fs::path& root = environment.path();

    // The stand-in back end on HTTPS, with the signed-in preparer; the page's origin may call it.
    test_support::HttpsStandIn stand_in(root / "tls", web_token);

    // A release feed with a newer version than this build's.
    lumenook::testing::FakeBackend feed;
    feed.server().Get("/latest.json", [&feed](const httplib::Request&, httplib::Response& res) {
        lumenook::testing::reply_json(
            res, 200,
            {{"version", newer_version}, {"notes", "Faster runs"}, {"pub_date", "2026-01-01T00:00:00Z"},
             {"platforms", {{platform::plugins::this_platform_key(), {{"url", feed.base_url() + "/package"}, {"signature", "unused"}}}}}});
    });
    feed.start();

    // Chromium reaches the shipped back-end host at the stand-in: set before the engine starts.
    stand_in.start();

    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    ASSERT_TRUE(context) << context.error();
    context->manifest.plugins["updater"]["endpoints"] = Json::array({feed.base_url() + "/latest.json"});
    const std::string app_version = context->manifest.version;
    auto desktop = platform::qt::make_qt_desktop(std::move(*context));

    const auto answers = test_support::signed_in_host_answers(web_token, app_version);

    std::mutex mu;
    Json report;
    const platform::AppConfig config = test_support::main_window_config();

    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (test_support::answer_start_up(d, request, answers, main_probe_script)) return true;
        if (request.command == "test_report") {
            request.responder->resolve(nullptr);
            {
                std::lock_guard lock(mu);
                report = request.args;
            }
            // A moment for the last state to be painted.
            d.post_to_main([&d] {
                QTimer::singleShot(300, [&d] {
                    test_support::save_window_grab(d, "main", main_output_dir / "qt_main_signed_in.png");
                    d.exit(0);
                });
            });
            return true;
        }
        return false;
    };

    const auto exit_code = test_support::run_with_watchdog(*desktop, config, hooks);
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(*exit_code, 0) << "the main window did not report in time";

    std::lock_guard lock(mu);
    const auto text = [&](const char* key) { return report[key].is_string() ? report[key].get<std::string>() : std::string(); };
    EXPECT_EQ(report["page"], "home") << report.dump();
    EXPECT_EQ(report["banner"], "available") << report.dump();
    EXPECT_NE(text("bannerText").find(std::string("version ") + newer_version), std::string::npos) << report.dump();
    EXPECT_EQ(report["signal"], "full") << report.dump();
    EXPECT_EQ(report["drake"], "connected") << report.dump();
    EXPECT_NE(text("footerText").find("App v" + app_version), std::string::npos) << report.dump();
    // The page confirmed its user with the host's token, across origins (after the browser's preflight).
    const auto checks = stand_in.backend.requests_to("/api/auth/token/check/");
    const auto get = std::find_if(checks.begin(), checks.end(), [](const auto& r) { return r.method == "GET"; });
    ASSERT_NE(get, checks.end());
    EXPECT_EQ(get->header("Authorization"), std::string("Bearer ") + web_token);
    EXPECT_EQ(get->header("Origin"), "lumenook://app");
    EXPECT_TRUE(std::any_of(checks.begin(), get, [](const auto& r) { return r.method == "OPTIONS"; }));

    QImage grab;
    ASSERT_TRUE(grab.load(QString::fromStdString((main_output_dir / "qt_main_signed_in.png").string())));
    EXPECT_EQ(grab.width(), 1280);  // the manifest's size for `main`
    EXPECT_EQ(grab.height(), 720);
    // The footer's connection signal and Drake's dot, in the connected green; the splash has no green.
    EXPECT_GT(count_near(grab, QColor(0x16, 0xa3, 0x4a), grab.height() - 40, grab.height()), 30)
        << "the footer's connected marks are missing";
}

// The page's own back-end calls go to the host's back end: here a plain-http one on loopback, with no
// host mapping and no certificate, which the pages' policy admits because it is on this machine.
TEST(QtMainWindow, ThePageSignsInAtTheHostsLoopbackBackEnd) {
    const auto environment = test_support::prepare_environment("main-loopback");
    lumenook::testing::FakeBackend backend;
    lumenook::testing::WebPaths web(backend);
    test_support::sign_in_preparer(backend, web, web_token);
    backend.start();

    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    ASSERT_TRUE(context) << context.error();
    const auto answers = test_support::signed_in_host_answers(web_token, context->manifest.version);
    auto desktop = platform::qt::make_qt_desktop(std::move(*context));
    constexpr const char* probe = R"JS((async () => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  const deadline = performance.now() + 60000;
  let page = null;
  while (performance.now() < deadline && page !== "home") {
    page = document.querySelector("[data-page]")?.dataset.page ?? null;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await window.__LUMENOOK_DESKTOP__.invoke("test_report", { page, base: window.__LUMENOOK_DESKTOP__.backendBaseUrl ?? null });
})();)JS";

    std::mutex mu;
    Json report;
    platform::AppConfig config = test_support::main_window_config();
    config.backend_base_url = backend.base_url();
    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (test_support::answer_start_up(d, request, answers, probe)) return true;
        if (request.command != "test_report") return false;
        request.responder->resolve(nullptr);
        {
            std::lock_guard lock(mu);
            report = request.args;
        }
        d.exit(0);
        return true;
    };
    const auto exit_code = test_support::run_with_watchdog(*desktop, config, hooks);
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(*exit_code, 0) << "the main window did not report in time";

    std::lock_guard lock(mu);
    EXPECT_EQ(report["page"], "home") << report.dump();
    EXPECT_EQ(report["base"], backend.base_url()) << report.dump();
    const auto checks = backend.requests_to("/api/auth/token/check/");
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(), [](const auto& r) {
        return r.method == "GET" && r.header("Authorization") == std::string("Bearer ") + web_token;
    }));
}

// The Qt shell with real (offscreen) windows: the embedded entry page, the page bridge, the window
// permission table and the content security policy as a page meets them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <future>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <common/clock.hpp>

#include <QImage>

#include "commands/logs.hpp"
#include "manifest/manifest.hpp"
#include "platform/qt/qt_bridge.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;
using test_support::prepare_environment;
using test_support::qt_desktop_for;
using test_support::test_app_config;

namespace {

const fs::path shell_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A child the test forked, killed and reaped when the test ends before it has: an assertion that
// returns early must not leave the program running on in a folder that is being removed.
struct ForkedChild {
    pid_t pid = -1;
    ~ForkedChild() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Probes the page of the window it runs in and reports through the bridge as "test_report".
constexpr const char* probe_script = R"JS((async () => {
  if (window.__probeStarted) return;
  window.__probeStarted = true;
  const host = window.__LUMENOOK_DESKTOP__;
  const settle = (p) => p.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
  const digest = async (text) => {
    const bytes = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
    return "'sha256-" + btoa(String.fromCharCode(...bytes)) + "'";
  };
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
  const r = { label: host.windowLabel };
  r.echo = await settle(host.invoke("test_echo", { value: [1, "two", null] }));
  r.failing = await settle(host.invoke("test_fail", {}));
  // Events pushed by the host, and one the page addresses to a window through the framework.
  const pushed = new Promise((resolve) => host.listen("test-event", resolve));
  const addressed = new Promise((resolve) => host.listen("run-status-updated", resolve));
  await host.invoke("test_emit", {});
  r.pushed = await pushed;
  r.emitTo = await settle(host.invoke("plugin:event|emit_to", { target: host.windowLabel, event: "run-status-updated", payload: { state: "running" } }));
  r.addressed = r.emitTo.ok ? await addressed : null;
  // The application's own navigation keeps its page: a call in flight across it is still answered.
  const inFlight = settle(host.invoke("test_echo", { value: "across navigation" }));
  history.pushState({}, "", "/pro/support");
  location.hash = "#review";
  r.acrossNavigation = (await inFlight).ok;
  r.unknown = await settle(host.invoke("no_such_command", {}));
  r.setTheme = await settle(host.invoke("plugin:window|set_theme", { value: "dark" }));
  r.theme = await settle(host.invoke("plugin:window|theme", {}));
  r.listen = await settle(host.invoke("plugin:event|listen", {}));
  r.resizeDragging = await settle(host.invoke("plugin:window|start_resize_dragging", {}));
  const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  r.policy = meta ? meta.content : null;
  r.policyFirstInHead = document.head.firstElementChild === meta;
  const inline = Array.from(document.scripts).filter((s) => !s.src);
  r.inlineDigests = await Promise.all(inline.map((s) => digest(s.textContent)));
  // Removing the element does not lift the policy it delivered.
  if (meta) meta.remove();
  const probe = document.createElement("script");
  probe.textContent = inline.length ? inline[0].textContent + ";window.__injected = true;" : "window.__injected = true;";
  document.head.appendChild(probe);
  await new Promise((resolve) => setTimeout(resolve, 50));
  r.injectedRan = window.__injected === true;
  // Frames, even of the application's own origin, get neither the channel nor the host object.
  const frame = document.createElement("iframe");
  frame.src = "/pro/frame-probe";
  document.body.appendChild(frame);
  await new Promise((resolve) => frame.addEventListener("load", resolve));
  r.frameTransport = typeof frame.contentWindow.qt;
  r.frameHost = typeof frame.contentWindow.__LUMENOOK_DESKTOP__;
  // Addresses the policy does not name are refused before any request leaves the page.
  r.fetchRefused = await fetch("https://not-in-the-policy.example/x").then(() => false, () => true);
  await new Promise((resolve) => setTimeout(resolve, 50));
  r.violations = violations;
  await host.invoke("test_report", r);
})();)JS";

}  // namespace

TEST(QtShell, PagesReachTheHostOnlyWithinTheirWindowsGrants) {
    auto desktop = qt_desktop_for("bridge");
    ASSERT_TRUE(desktop);
    auto config = test_app_config();

    std::mutex mu;
    std::map<std::string, Json> reports;
    std::vector<std::string> mounted;

    platform::WindowConfig main;
    main.label = "main";
    config.windows.push_back(main);

    // Probes the window whose page has just reported its mount (found by its title).
    const std::map<std::string, QString> titles = {{"main", "Lumenook Desktop"}, {"sidecar-log-viewer", "Lumenook Sidecar Logs"}};
    auto probe_window = [&titles](const std::string& label) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* view = top->findChild<QWebEngineView*>();
            if (view && titles.count(label) && top->windowTitle() == titles.at(label)) {
                view->page()->runJavaScript(QString::fromUtf8(probe_script));
            }
        }
    };

    platform::AppHooks hooks;
    hooks.setup = [](platform::Desktop& d) -> tl::expected<void, std::string> {
        platform::WindowConfig viewer;
        viewer.label = "sidecar-log-viewer";
        viewer.title = "Lumenook Sidecar Logs";
        viewer.inner_size = platform::LogicalSize{960, 640};
        if (auto built = d.build_window(viewer); !built) return tl::unexpected(built.error().message);
        return {};
    };
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (request.command == "webview_mounted") {
            {
                std::lock_guard lock(mu);
                mounted.push_back(request.args.value("label", std::string()));
            }
            request.responder->resolve(nullptr);
            d.post_to_main([probe_window, label = request.window_label] { probe_window(label); });
            return true;
        }
        if (request.command == "test_echo" && request.args.value("value", Json()) == "across navigation") {
            // Answered later from another thread, once the page has navigated.
            std::thread([responder = request.responder] {
                lumenook::common::RealClock().sleep_for(std::chrono::milliseconds(300));
                responder->resolve(nullptr);
            }).detach();
            return true;
        }
        if (request.command == "test_echo") {
            request.responder->resolve(Json{{"from", request.window_label}, {"args", request.args}});
            return true;
        }
        if (request.command == "test_emit") {
            // Pushed from another thread, as the host's tasks push events.
            std::thread([&d, label = request.window_label, responder = request.responder] {
                d.window(label)->emit("test-event", Json{{"to", label}});
                responder->resolve(nullptr);
            }).detach();
            return true;
        }
        if (request.command == "test_fail") {
            request.responder->reject(Json{{"kind", "Internal"}, {"message", "It failed."}});
            return true;
        }
        if (request.command == "test_report") {
            request.responder->resolve(nullptr);
            std::lock_guard lock(mu);
            reports[request.window_label] = request.args;
            if (reports.size() == 2) {
                test_support::save_window_grab(d, "main", shell_output_dir / "qt_shell_main.png");
                d.exit(0);
            }
            return true;
        }
        if (request.command == "log_frontend") {
            request.responder->resolve(nullptr);
            return true;
        }
        return false;
    };

    const auto exit_code = test_support::run_with_watchdog(*desktop, config, hooks);
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(*exit_code, 0) << "the pages did not report in time";

    std::sort(mounted.begin(), mounted.end());
    mounted.erase(std::unique(mounted.begin(), mounted.end()), mounted.end());
    EXPECT_EQ(mounted, (std::vector<std::string>{"main", "sidecar-log-viewer"}));

    const Json& m = reports.at("main");
    EXPECT_EQ(m["label"], "main");
    EXPECT_EQ(m["echo"], (Json{{"ok", true}, {"value", {{"from", "main"}, {"args", {{"value", {1, "two", nullptr}}}}}}}));
    EXPECT_TRUE(m["acrossNavigation"].get<bool>());
    EXPECT_EQ(m["pushed"], (Json{{"to", "main"}}));
    EXPECT_EQ(m["emitTo"]["ok"], true);
    EXPECT_EQ(m["addressed"], (Json{{"state", "running"}}));
    EXPECT_EQ(m["failing"], (Json{{"ok", false}, {"value", {{"kind", "Internal"}, {"message", "It failed."}}}}));
    EXPECT_EQ(m["unknown"], (Json{{"ok", false}, {"value", "Command no_such_command not found"}}));
    EXPECT_EQ(m["setTheme"], (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(m["theme"], (Json{{"ok", true}, {"value", "dark"}}));
    // Granted to main; this shell subscribes pages through its own bridge, so the command has no body.
    EXPECT_EQ(m["listen"], (Json{{"ok", false}, {"value", "Command plugin:event|listen not found"}}));
    EXPECT_EQ(m["resizeDragging"],
              (Json{{"ok", false}, {"value", "plugin:window|start_resize_dragging not allowed by ACL"}}));

    // The log viewer may set its own theme and nothing else of the framework's.
    const Json& v = reports.at("sidecar-log-viewer");
    EXPECT_EQ(v["label"], "sidecar-log-viewer");
    EXPECT_EQ(v["echo"]["ok"], true);
    EXPECT_EQ(v["pushed"], (Json{{"to", "sidecar-log-viewer"}}));
    EXPECT_EQ(v["emitTo"], (Json{{"ok", false}, {"value", "plugin:event|emit_to not allowed by ACL"}}));
    EXPECT_EQ(v["setTheme"], (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(v["listen"], (Json{{"ok", false}, {"value", "plugin:event|listen not allowed by ACL"}}));

    // The policy arrives as the head's first element and lists both pre-paint scripts by digest; an
    // inline script with any other text is refused, even after the element is removed.
    ASSERT_TRUE(m["policy"].is_string());
    const std::string policy = m["policy"];
    EXPECT_TRUE(m["policyFirstInHead"].get<bool>());
    ASSERT_EQ(m["inlineDigests"].size(), 2u);
    for (const auto& d : m["inlineDigests"]) EXPECT_NE(policy.find(d.get<std::string>()), std::string::npos) << d;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'; font-src"), std::string::npos);
    EXPECT_EQ(policy.find("localhost:8000"), std::string::npos);
    EXPECT_FALSE(m["injectedRan"].get<bool>());
    EXPECT_TRUE(m["fetchRefused"].get<bool>());
    EXPECT_EQ(m["frameTransport"], "undefined");
    EXPECT_EQ(m["frameHost"], "undefined");
    EXPECT_EQ(m["violations"], (Json{"script-src-elem", "connect-src"}));

    const std::string png = read_file(shell_output_dir / "qt_shell_main.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 1280u);  // the manifest's size for `main`
    EXPECT_EQ(be32(20), 720u);
}

// Window operations and monitors, asked from another thread as the host's tasks ask them.
TEST(QtShell, WindowOperationsAndMonitorsFromAnotherThread) {
    auto desktop = qt_desktop_for("operations");
    ASSERT_TRUE(desktop);
    auto config = test_app_config();
    platform::WindowConfig overlay;
    overlay.label = "run-overlay";
    overlay.inner_size = platform::LogicalSize{400, 300};
    overlay.visible = false;
    overlay.decorations = false;
    overlay.skip_taskbar = true;
    config.windows.push_back(overlay);

    std::vector<std::string> failures;
    auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    platform::AppHooks hooks;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        std::thread([&d, &check, overlay] {
            auto w = d.window("run-overlay");
            check(w != nullptr, "the overlay exists");
            if (!w) return d.exit(1);
            check(w->is_visible() == false, "built hidden");
            check(w->show() && w->is_visible() == true, "show");
            check(w->set_size(platform::LogicalSize{520, 340}).has_value(), "set_size");
            check(w->inner_size() == platform::PhysicalSize{520, 340}, "inner size follows");
            check(w->set_position(platform::LogicalPosition{30, 40}).has_value(), "set_position");
            check(w->outer_position() == platform::PhysicalPosition{30, 40}, "outer position follows");
            check(w->set_always_on_top(true) && w->is_visible() == true, "top-most stays shown");
            check(w->inner_size() == platform::PhysicalSize{520, 340}, "top-most keeps the size");
            check(w->set_focus().has_value() && w->unminimize().has_value(), "focus and unminimize");
            check(w->hide() && w->is_visible() == false, "hide");
            check(w->scale_factor() == 1.0, "scale factor");
            const auto monitors = d.available_monitors();
            check(monitors && !monitors->empty() && monitors->front().rect.size.width > 0, "monitors");
            const auto primary = d.primary_monitor();
            check(primary && primary->has_value() && (*primary)->rect.position == platform::PhysicalPosition{0, 0},
                  "primary monitor at the origin");
            check(w->current_monitor() && w->current_monitor()->has_value(), "the window's monitor");
            check(d.build_window(overlay).has_value() == false,
                  "a second window with the same label is refused");
            d.exit(0);
        }).detach();
    };
    const auto code = desktop->run(config, hooks);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A thread waiting for the main thread when the loop ends gets an error instead of waiting forever
// (which would also hang the exit that joins it).
TEST(QtShell, ACallWaitingForTheMainThreadWhenTheLoopEndsIsAnswered) {
    auto desktop = qt_desktop_for("loop-end");
    ASSERT_TRUE(desktop);
    std::promise<bool> answered;
    auto done = answered.get_future();
    platform::AppHooks hooks;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        // On the main thread: the loop is told to end now, then a worker asks for the monitors while
        // this handler still holds the main thread, so its task is queued behind the loop's end.
        QCoreApplication::exit(0);
        std::promise<void> posted;
        std::thread([&d, &answered, &posted] {
            posted.set_value();
            answered.set_value(d.available_monitors().has_value());
        }).detach();
        posted.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    const auto code = desktop->run(test_app_config(), hooks);
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the caller was left waiting";
    EXPECT_FALSE(done.get()) << "the loop had ended: the answer is an error";
}

// The tray's menu entries reach the host's handler by their ids, also after the menu is replaced.
TEST(QtShell, TrayMenuEntriesReachTheirHandler) {
    auto desktop = qt_desktop_for("tray");
    ASSERT_TRUE(desktop);
    std::vector<std::string> chosen;
    std::vector<std::string> labels;
    std::string replace_unknown;
    platform::AppHooks hooks;
    hooks.setup = [&](platform::Desktop& d) -> tl::expected<void, std::string> {
        EXPECT_TRUE(d.has_default_window_icon());
        platform::TrayIconConfig tray;
        tray.id = "main";
        tray.tooltip = "Lumenook Desktop";
        tray.menu = {platform::MenuItem::item("show", "Show Lumenook"), platform::MenuItem::make_separator(),
                     platform::MenuItem::item("paused", "Paused", false), platform::MenuItem::item("quit", "Quit")};
        tray.on_menu = [&chosen](platform::Desktop&, std::string_view id) { chosen.emplace_back(id); };
        if (auto made = d.create_tray_icon(std::move(tray)); !made) return tl::unexpected(made.error().message);
        auto trigger = [&labels](const QString& text) {
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* menu = qobject_cast<QMenu*>(widget);
                if (menu == nullptr) continue;
                for (QAction* action : menu->actions()) {
                    if (!action->isSeparator()) labels.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
                    if (action->text() == text) action->trigger();
                }
            }
        };
        trigger(QStringLiteral("Quit"));
        (void)d.set_tray_menu("main", {platform::MenuItem::item("open-drop", "Open Document Drop")});
        trigger(QStringLiteral("Open Document Drop"));
        const auto unknown = d.set_tray_menu("elsewhere", {});
        replace_unknown = unknown ? "" : unknown.error().message;
        d.exit(0);
        return {};
    };
    const auto code = desktop->run(test_app_config(), hooks);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open-drop"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Show Lumenook", "Paused (off)", "Quit", "Open Document Drop"}));
    EXPECT_EQ(replace_unknown, "no tray icon with the id elsewhere");
}

// The container this program was built with.
TEST(QtShell, TheEmbeddedFrontEndAnswersRoutesWithTheEntryPage) {
    const auto& embedded = manifest::embedded_application();
    auto context = manifest::build_application_context(embedded);
    ASSERT_TRUE(context) << context.error();
    const auto& container = context->assets;
    const auto entry = assets::serve_asset(container, "/index.html", context->manifest.csp);
    const auto route = assets::serve_asset(container, "/pro/support", context->manifest.csp);
    ASSERT_TRUE(entry && route);
    EXPECT_EQ(route->key, "/index.html");
    EXPECT_EQ(route->body, entry->body);
    EXPECT_FALSE(assets::serve_asset(container, "/assets/missing-00000000.js", context->manifest.csp));

    std::size_t scripts = 0;
    for (const auto& asset : container.iter()) scripts += asset.key.ends_with(".js") || asset.key.ends_with(".mjs");
    const auto page = *container.get("/index.html");
    const auto inline_scripts = csp::inline_script_texts(page);
    ASSERT_EQ(inline_scripts.size(), 2u);
    const auto digests = container.csp_hashes("/index.html");
    ASSERT_EQ(digests.size(), scripts + 2);
    EXPECT_EQ(digests[scripts].source, csp::sha256_source(inline_scripts[0]).value());
    EXPECT_EQ(digests[scripts + 1].source, csp::sha256_source(inline_scripts[1]).value());
    EXPECT_EQ(container.csp_hashes("/assets/other.js").size(), scripts);
}

// The front end loads most of its code as chunks on demand (each window its own view, main its pages):
// a chunk that the entry page or another script names but the container lacks breaks that view only
// when it is first shown, so every name any embedded page or script loads must be in the container.
TEST(QtShell, EveryChunkTheFrontEndLoadsIsEmbedded) {
    const auto& embedded = manifest::embedded_application();
    auto context = manifest::build_application_context(embedded);
    ASSERT_TRUE(context) << context.error();
    const auto& container = context->assets;
    // Module imports ("./x-hash.js"), the preload lists ("assets/x-hash.js") and the page's own
    // references ("/assets/x-hash.js"): the build's names, with their 8-character content hash.
    const std::regex named(R"re(["'](\./|/?assets/)([A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.(?:js|css))["'])re");
    std::set<std::string> wanted;
    std::size_t scripts = 0;
    for (const auto& asset : container.iter()) {
        const bool script = asset.key.starts_with("/assets/") && asset.key.ends_with(".js");
        if (!script && asset.key != "/index.html") continue;
        scripts += script;
        const auto text = *container.get(asset.key);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) wanted.insert((*it)[2]);
    }
    ASSERT_GT(scripts, 1u);
    ASSERT_GT(wanted.size(), scripts / 2) << "the pattern no longer finds the chunks' names";
    for (const auto& name : wanted) EXPECT_TRUE(container.get("/assets/" + name)) << name << " is loaded but not embedded";
}

TEST(QtShell, OnlyTheApplicationOriginCountsAsTheApplication) {
    using platform::qt::is_app_origin;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"lumenook://app/index.html", true},
        {"lumenook://app/pro/support", true},
        {"lumenook://app:8080/index.html", false},
        {"lumenook://other/index.html", false},
        {"https://app/index.html", false},
        {"data:text/html,<p>x</p>", false},
        {"file:///tmp/index.html", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_origin(QUrl(QString::fromStdString(url))), expected) << url;
}

// The program itself: started on the Qt shell, its main window loads the entry page from the embedded
// container and the page's mount report reaches the host's front-end log.
TEST(QtShell, TheProgramShowsMainAndLogsItsMount) {
    const auto environment = prepare_environment("program");
    const fs::path& root = environment.path();
    const fs::path out = root / "output.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    const ForkedChild first{pid};
    if (pid == 0) {
        setenv("LUMENOOK_DESKTOP_BACKEND", "qt", 1);
        // The single-instance socket lives in the temporary folder: one of its own, so that another
        // run of this test elsewhere on the machine is not taken for a running instance.
        setenv("TMPDIR", root.c_str(), 1);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(out.c_str(), "a", stderr);
        execl(LUMENOOK_DESKTOP_EXE, LUMENOOK_DESKTOP_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    const fs::path logs = root / "local" / "Lumenook Desktop" / "logs";
    lumenook::common::RealClock clock;
    std::string frontend_log;
    for (int attempt = 0; attempt < 600; ++attempt) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs, ec)) {
            if (entry.path().filename().string().starts_with("lumenook-desktop-frontend")) frontend_log = read_file(entry.path());
        }
        if (frontend_log.find("webview mounted: main") != std::string::npos) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        clock.sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(frontend_log.find("webview mounted: main"), std::string::npos) << read_file(out);

    // A second start hands its arguments to the running instance and ends at once.
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    const ForkedChild second_start{second};
    if (second == 0) {
        setenv("LUMENOOK_DESKTOP_BACKEND", "qt", 1);
        setenv("TMPDIR", root.c_str(), 1);
        std::freopen((root / "second.txt").c_str(), "w", stdout);
        std::freopen((root / "second.txt").c_str(), "a", stderr);
        execl(LUMENOOK_DESKTOP_EXE, LUMENOOK_DESKTOP_EXE, "--from-second-start", static_cast<char*>(nullptr));
        _exit(127);
    }
    int second_status = 0;
    waitpid(second, &second_status, 0);
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << read_file(root / "second.txt");
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the first instance ended";

    // Hand-offs that are not a start's are logged and dropped; the running host goes on. Its socket
    // sits in the runtime folder, which only this user may enter.
    const fs::path socket_file = root / "com.lumenook.desktop.sock";
    EXPECT_EQ(fs::status(socket_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& message : {std::string(R"({"args":["lumenook_desktop"],"cwd":5})"), std::string("not json")}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_file.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << socket_file;
        ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
        close(fd);
    }
    std::string host_log;
    for (int attempt = 0; attempt < 300 && host_log.find("not JSON") == std::string::npos; ++attempt) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs, ec)) {
            if (entry.path().filename().string().starts_with("lumenook-desktop-host")) host_log = read_file(entry.path());
        }
        clock.sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(host_log.find("second launch: hand-off dropped: \"cwd\" is not a text"), std::string::npos) << host_log;
    EXPECT_NE(host_log.find("second launch: hand-off dropped: not JSON"), std::string::npos) << host_log;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a bad hand-off ended the running host";

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(out);
}

// The log viewer window on the embedded front end follows a log file as it grows; its grab shows the
// viewer (its size, and the selected tab's brand colour in the header, where the splash has none).
TEST(QtShell, TheLogViewerTailsALiveLog) {
    auto desktop = qt_desktop_for("viewer");
    ASSERT_TRUE(desktop);
    const fs::path log_file = desktop.environment.path() / "sidecar.log";
    { std::ofstream(log_file) << "earlier line\n"; }
    const std::string marker = "marker line from the sidecar\n";
    const std::uint64_t grown_size = fs::file_size(log_file) + marker.size();

    commands::logs::LogCursorMemory memory;
    std::mutex mu;
    bool appended = false;
    bool grabbed = false;
    std::vector<Json> reads;

    platform::AppHooks hooks;
    hooks.setup = [](platform::Desktop& d) -> tl::expected<void, std::string> {
        if (auto built = commands::logs::ensure_log_viewer_window(d); !built) return tl::unexpected(built.error().message);
        return {};
    };
    hooks.invoke = [&](platform::Desktop& d, platform::InvokeRequest& request) {
        if (request.command == "webview_mounted" || request.command == "log_frontend") {
            request.responder->resolve(nullptr);
            return true;
        }
        if (request.command == "get_sidecar_log_paths") {
            request.responder->resolve(Json{{"sidecarLogPath", log_file.string()}, {"processLogPath", nullptr}});
            return true;
        }
        if (request.command != "read_sidecar_log_since") return false;
        const auto decoded = commands::logs::ReadSidecarLogRequest::decode_arg(request.args["request"]);
        if (!decoded) {
            request.responder->reject(Json(decoded.error()));
            return true;
        }
        auto chunk = commands::logs::read_log_chunk(log_file, decoded->cursor, commands::logs::read_limit(decoded->max_bytes),
                                                    decoded->source, memory);
        if (chunk) request.responder->resolve(chunk->to_json());
        else request.responder->reject(Json(chunk.error()));
        std::lock_guard lock(mu);
        reads.push_back(request.args["request"]);
        if (!appended) {
            // The sidecar writes while the viewer watches.
            appended = true;
            std::ofstream(log_file, std::ios::app) << marker;
        } else if (!grabbed && request.args["request"]["cursor"] == grown_size) {
            // The page has shown the new line: it reads on from just after it.
            grabbed = true;
            d.post_to_main([&d] {
                QTimer::singleShot(300, [&d] {
                    test_support::save_window_grab(d, "sidecar-log-viewer", shell_output_dir / "qt_log_viewer.png");
                    d.exit(0);
                });
            });
        }
        return true;
    };

    const auto exit_code = test_support::run_with_watchdog(*desktop, test_app_config(), hooks);
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(*exit_code, 0) << "the viewer did not follow the log in time";
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads.front(), (Json{{"source", "sidecar"}, {"cursor", nullptr}, {"maxBytes", 65536}}));

    QImage grab;
    ASSERT_TRUE(grab.load(QString::fromStdString((shell_output_dir / "qt_log_viewer.png").string())));
    EXPECT_EQ(grab.width(), 960);
    EXPECT_EQ(grab.height(), 640);
    // The selected tab is underlined in the brand colour, the same in the light and the dark theme.
    int brand = 0;
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            if (std::abs(c.red() - 0x6d) < 12 && std::abs(c.green() - 0x28) < 12 && std::abs(c.blue() - 0xd9) < 12) ++brand;
        }
    }
    EXPECT_GT(brand, 150) << "the selected tab's colour is missing from the viewer's header";
}

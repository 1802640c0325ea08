#include "platform/headless/headless_desktop.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_system_faults.hpp"
#include "platform/headless/control.hpp"
#include "platform/settings_store.hpp"

#include "support/files.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

namespace fs = std::filesystem;

// The desktop's loop on a thread of the test, with the hooks a test gives.
struct Loop {
    HeadlessDesktop desktop;
    std::thread thread;
    tl::expected<int, RunFailure> outcome = 0;

    explicit Loop(AppHooks hooks, HeadlessOptions options = {}, std::vector<WindowConfig> windows = {main_window()})
        : desktop(std::move(options)) {
        AppConfig config;
        config.windows = std::move(windows);
        thread = std::thread([this, config, hooks]() mutable { outcome = desktop.run(config, hooks); });
    }
    ~Loop() {
        desktop.exit(0);
        if (thread.joinable()) thread.join();
    }
    static WindowConfig main_window() {
        WindowConfig w;
        w.label = "main";
        return w;
    }
};

TEST(HeadlessDesktop, CloseRequestCanBeCancelledByTheWindowEventHandler) {
    std::atomic<int> destroyed{0};
    AppHooks hooks;
    hooks.window_event = [&](Desktop&, Window& w, WindowEvent& e) {
        if (e.kind == WindowEventKind::CloseRequested && w.label() == "main") e.prevent_close();
        if (e.kind == WindowEventKind::Destroyed) ++destroyed;
    };
    WindowConfig other;
    other.label = "sidecar-log-viewer";
    Loop loop(hooks, {}, {Loop::main_window(), other});
    ASSERT_TRUE(loop.desktop.wait_until_running());
    loop.desktop.request_close("main");
    loop.desktop.request_close("sidecar-log-viewer");
    loop.desktop.sync();
    EXPECT_NE(loop.desktop.window("main"), nullptr);
    EXPECT_EQ(loop.desktop.window("sidecar-log-viewer"), nullptr);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(HeadlessDesktop, WindowsRecordRequestsAndEventsGoToTheirWindowOnly) {
    Loop loop({});
    ASSERT_TRUE(loop.desktop.wait_until_running());
    WindowConfig overlay;
    overlay.label = "run-overlay";
    overlay.visible = false;
    overlay.inner_size = LogicalSize{404, 320};
    auto built = loop.desktop.build_window(overlay);
    ASSERT_TRUE(built);
    EXPECT_FALSE(loop.desktop.build_window(overlay));  // one window per label
    auto w = *built;
    EXPECT_FALSE(*w->is_visible());
    ASSERT_TRUE(w->set_always_on_top(true));
    ASSERT_TRUE(w->set_position(PhysicalPosition{1500, 744}));
    ASSERT_TRUE(w->show());
    ASSERT_TRUE(w->emit("run-status-updated", Json{{"state", "running"}}));
    ASSERT_TRUE(loop.desktop.emit_all("sidecar-status", Json{{"running", false}}));

    const auto state = loop.desktop.window_state("run-overlay");
    EXPECT_TRUE(state->visible && state->always_on_top);
    EXPECT_EQ(state->position, (PhysicalPosition{1500, 744}));
    EXPECT_EQ(state->inner_size, (PhysicalSize{404, 320}));
    EXPECT_EQ(loop.desktop.events_for("run-overlay").size(), 2u);
    ASSERT_EQ(loop.desktop.events_for("main").size(), 1u);
    EXPECT_EQ(loop.desktop.events_for("main")[0].event, "sidecar-status");

    loop.desktop.fail_next_window_op("run-overlay", "hide", "window is busy");
    auto refused = w->hide();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "window is busy");
    EXPECT_TRUE(w->hide());  // the fault was for one request
}

TEST(HeadlessDesktop, MonitorsTrayAndExit) {
    std::vector<std::string> chosen;
    std::vector<RunEventKind> run_events;
    AppHooks hooks;
    hooks.setup = [&](Desktop& d) -> tl::expected<void, std::string> {
        TrayIconConfig tray;
        tray.id = "main";
        tray.menu = {MenuItem::item("show", "Open"), MenuItem::make_separator(), MenuItem::item("off", "Off", false)};
        tray.on_menu = [&](Desktop&, std::string_view id) { chosen.emplace_back(id); };
        if (auto s = d.create_tray_icon(std::move(tray)); !s) return tl::unexpected(s.error().message);
        return {};
    };
    hooks.run_event = [&](Desktop&, const RunEvent& e) { run_events.push_back(e.kind); };
    HeadlessOptions options;
    options.monitors = {Monitor{"B", {{1920, 0}, {1280, 1024}}, {{1920, 0}, {1280, 984}}, 1.0},
                        Monitor{"A", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.25}};
    Loop loop(hooks, options);
    ASSERT_TRUE(loop.desktop.wait_until_running());
    EXPECT_EQ((*loop.desktop.primary_monitor())->name, "A");
    loop.desktop.click_tray_menu("show");
    loop.desktop.click_tray_menu("off");  // disabled entries do not reach the handler
    loop.desktop.sync();
    ASSERT_TRUE(loop.desktop.set_tray_menu("main", {MenuItem::item("quit", "Quit")}));
    loop.desktop.click_tray_menu("quit");
    loop.desktop.sync();
    EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit"}));
    EXPECT_EQ(loop.desktop.tray("main")->menu_history.size(), 2u);

    loop.desktop.exit(7);
    loop.desktop.exit(8);  // only the first request counts
    loop.thread.join();
    ASSERT_TRUE(loop.outcome);
    EXPECT_EQ(*loop.outcome, 7);
    EXPECT_EQ(run_events, (std::vector<RunEventKind>{RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit}));
}

// A malformed line gets an error answer and the channel reads on; only the end of input ends it.
TEST(ControlChannel, MalformedLinesAreAnsweredWithAnErrorAndTheChannelGoesOn) {
    AppHooks hooks;
    hooks.invoke = [](Desktop&, InvokeRequest& request) {
        request.responder->resolve(Json{{"window", request.window_label}, {"command", request.command}});
        return true;
    };
    Loop loop(hooks);
    ASSERT_TRUE(loop.desktop.wait_until_running());
    std::istringstream in(
        "{\"window\": 5, \"command\": \"get_sidecar_status\"}\n"
        "{\"command\": [\"log_frontend\"]}\n"
        "[1, 2]\n"
        "{\"window\": null}\n"
        "{\"window\": \"main\", \"command\": \"get_sidecar_status\"}\n");
    std::ostringstream out;
    run_control_channel(loop.desktop, in, out);
    std::vector<Json> answers;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
    const std::vector<Json> expected = {
        {{"ok", false}, {"value", "control: \"window\" must be a string"}},
        {{"ok", false}, {"value", "control: \"command\" must be a string"}},
        {{"ok", false}, {"value", "control: not a JSON object"}},
        {{"ok", false}, {"value", "control: \"window\" must be a string"}},
        {{"ok", true}, {"value", {{"window", "main"}, {"command", "get_sidecar_status"}}}},
    };
    EXPECT_EQ(answers, expected);
}

TEST(HeadlessDesktop, FailedSetupEndsTheRun) {
    AppHooks hooks;
    hooks.setup = [](Desktop&) -> tl::expected<void, std::string> { return tl::unexpected(std::string("no tray")); };
    HeadlessOptions options;
    options.has_default_window_icon = false;
    Loop loop(hooks, options);
    loop.thread.join();
    ASSERT_FALSE(loop.outcome);
    EXPECT_EQ(loop.outcome.error().stage, RunFailure::Stage::Setup);
    EXPECT_EQ(loop.outcome.error().message, "no tray");
    EXPECT_FALSE(loop.desktop.create_tray_icon({}));
}

// ---- with a system tray ----

// What the desktop asked of the system tray.
struct SystemCall {
    std::string op;  // "add", "update", "remove", "notify"
    std::string id;  // the icon; for "notify" the title and body, a line each
    Menu menu;
    friend bool operator==(const SystemCall&, const SystemCall&) = default;
};

void PrintTo(const SystemCall& call, std::ostream* out) { *out << call.op << " " << call.id << " (" << call.menu.size() << " entries)"; }

// A system tray that records the desktop's requests, fails the next request of a kind when told to, and
// plays the user on the test's thread as the system's thread would.
class FakeSystemTray final : public SystemTray {
public:
    DesktopStatus add_icon(const SystemTrayIcon& icon, SystemTrayEvents events) override {
        std::lock_guard lock(mu_);
        if (auto refused = take_fault("add")) return *refused;
        calls_.push_back({"add", icon.id, icon.menu});
        events_[icon.id] = std::move(events);
        return {};
    }
    DesktopStatus update_icon(const SystemTrayIcon& icon) override {
        std::lock_guard lock(mu_);
        if (auto refused = take_fault("update")) return *refused;
        calls_.push_back({"update", icon.id, icon.menu});
        return {};
    }
    DesktopStatus remove_icon(std::string_view id) override {
        std::lock_guard lock(mu_);
        calls_.push_back({"remove", std::string(id), {}});
        return {};
    }
    DesktopStatus notify(std::string_view title, std::string_view body) override {
        std::lock_guard lock(mu_);
        if (auto refused = take_fault("notify")) return *refused;
        calls_.push_back({"notify", fmt::format("{}\n{}", title, body), {}});
        return {};
    }
    DesktopResult<std::vector<Monitor>> monitors() override {
        std::lock_guard lock(mu_);
        if (auto refused = take_fault("monitors")) return tl::unexpected(refused->error());
        return monitors_;
    }

    void fail_next(std::string op, std::string message) {
        std::lock_guard lock(mu_);
        faults_[std::move(op)] = std::move(message);
    }
    void choose(const std::string& id, std::string item_id) { events(id).on_menu(std::move(item_id)); }
    void click(const std::string& id, const TrayIconEvent& event) { events(id).on_icon(event); }
    std::vector<SystemCall> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

    std::vector<Monitor> monitors_;

private:
    std::optional<DesktopStatus> take_fault(const std::string& op) {
        auto it = faults_.find(op);
        if (it == faults_.end()) return std::nullopt;
        auto refused = desktop_error(std::move(it->second));
        faults_.erase(it);
        return DesktopStatus(refused);
    }
    SystemTrayEvents events(const std::string& id) {
        std::lock_guard lock(mu_);
        return events_.at(id);
    }

    mutable std::mutex mu_;
    std::vector<SystemCall> calls_;
    std::map<std::string, SystemTrayEvents> events_;
    std::map<std::string, std::string> faults_;  // each fails one request
};

TrayIconConfig tray_config(std::string id, Menu menu) {
    TrayIconConfig config;
    config.id = std::move(id);
    config.tooltip = "Lumenook Desktop";
    config.menu = std::move(menu);
    return config;
}

HeadlessOptions with_system(std::shared_ptr<FakeSystemTray> tray) {
    HeadlessOptions options;
    options.system_tray = std::move(tray);
    return options;
}

TEST(HeadlessSystemTray, IconsAndNotificationsAreShownByTheSystemAndStillRecorded) {
    const Menu first = {MenuItem::item("show", "Open"), MenuItem::item("quit", "Quit")};
    const Menu paused = {MenuItem::item("document_drop_resume", "Resume"), MenuItem::item("quit", "Quit")};
    const Menu rebuilt = {MenuItem::item("quit", "Quit")};
    struct Step {
        const char* what;
        std::function<DesktopStatus(HeadlessDesktop&)> act;
        SystemCall forwarded;
    };
    const Step steps[] = {
        {"a new icon", [&](HeadlessDesktop& d) { return d.create_tray_icon(tray_config("main", first)); }, {"add", "main", first}},
        {"its menu changed", [&](HeadlessDesktop& d) { return d.set_tray_menu("main", paused); }, {"update", "main", paused}},
        {"made again", [&](HeadlessDesktop& d) { return d.create_tray_icon(tray_config("main", rebuilt)); }, {"update", "main", rebuilt}},
        {"a second icon", [&](HeadlessDesktop& d) { return d.create_tray_icon(tray_config("other", first)); }, {"add", "other", first}},
        {"a notification", [](HeadlessDesktop& d) { return d.notify("Run finished", "3 documents filed"); },
         {"notify", "Run finished\n3 documents filed", {}}},
    };
    auto system = std::make_shared<FakeSystemTray>();
    Loop loop({}, with_system(system));
    ASSERT_TRUE(loop.desktop.wait_until_running());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act(loop.desktop));
        ASSERT_FALSE(system->calls().empty());
        EXPECT_EQ(system->calls().back(), step.forwarded);
    }
    EXPECT_EQ(system->calls().size(), std::size(steps));

    loop.desktop.exit(0);
    loop.thread.join();
    const auto calls = system->calls();
    const std::vector<SystemCall> removed(calls.end() - 2, calls.end());
    EXPECT_EQ(removed, (std::vector<SystemCall>{{"remove", "main", {}}, {"remove", "other", {}}}));
    EXPECT_EQ(loop.desktop.tray("main")->config.menu, rebuilt);
    EXPECT_EQ(loop.desktop.notifications(), (std::vector<std::pair<std::string, std::string>>{{"Run finished", "3 documents filed"}}));
}

TEST(HeadlessSystemTray, TheUsersChoicesAndClicksReachTheirIconsHandlersOnTheMainThread) {
    std::vector<std::string> seen;  // "<icon> <entry or button>", main thread only
    bool all_on_main = true;
    auto record = [&](Desktop& d, std::string what) {
        all_on_main = all_on_main && d.on_main_thread();
        seen.push_back(std::move(what));
    };
    auto config = [&](std::string id) {
        auto c = tray_config(id, {MenuItem::item("show", "Open"), MenuItem::item("off", "Off", /*enabled=*/false)});
        c.on_menu = [&, id](Desktop& d, std::string_view item) { record(d, id + " " + std::string(item)); };
        c.on_icon = [&, id](Desktop& d, const TrayIconEvent& e) { record(d, id + (e.button == MouseButton::Left ? " left" : " right")); };
        return c;
    };
    auto system = std::make_shared<FakeSystemTray>();
    {
        Loop loop({}, with_system(system));
        ASSERT_TRUE(loop.desktop.wait_until_running());
        ASSERT_TRUE(loop.desktop.create_tray_icon(config("main")));
        ASSERT_TRUE(loop.desktop.create_tray_icon(config("other")));
        system->choose("main", "show");  // "other" has the entry too
        system->choose("other", "off");  // a disabled entry reaches no handler
        system->click("other", TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Right, MouseButtonState::Up, {}});
        loop.desktop.sync();
        EXPECT_EQ(seen, (std::vector<std::string>{"main show", "other right"}));
        EXPECT_TRUE(all_on_main);
    }
    // The system's thread may still report after the desktop is gone; that reaches nothing.
    system->choose("main", "show");
    EXPECT_EQ(seen.size(), 2u);
}

TEST(HeadlessSystemTray, MonitorsAreTheSystems) {
    auto system = std::make_shared<FakeSystemTray>();
    system->monitors_ = {Monitor{"\\\\.\\DISPLAY2", {{-1280, 0}, {1280, 1024}}, {{-1280, 0}, {1280, 984}}, 1.0},
                         Monitor{"\\\\.\\DISPLAY1", {{0, 0}, {2560, 1440}}, {{0, 0}, {2560, 1392}}, 1.5}};
    HeadlessDesktop desktop(with_system(system));
    const auto all = desktop.available_monitors();
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, system->monitors_);
    const auto primary = desktop.primary_monitor();
    ASSERT_TRUE(primary);
    EXPECT_EQ(*primary, system->monitors_[1]);  // the one that holds (0, 0)
}

TEST(HeadlessSystemTray, TheSystemsFailureIsTheDesktopCallsErrorAndNothingIsRecorded) {
    struct Case {
        const char* op;
        std::string message;
        std::function<DesktopStatus(HeadlessDesktop&)> act;
        std::function<bool(HeadlessDesktop&)> recorded;
    };
    const Case cases[] = {
        {"add", "Shell_NotifyIconW(NIM_ADD) failed: error 1460",
         [](HeadlessDesktop& d) { return d.create_tray_icon(tray_config("other", {})); },
         [](HeadlessDesktop& d) { return d.has_tray_icon("other"); }},
        {"update", "Shell_NotifyIconW(NIM_MODIFY) failed: error 1460",
         [](HeadlessDesktop& d) { return d.set_tray_menu("main", {MenuItem::item("quit", "Quit")}); },
         [](HeadlessDesktop& d) { return d.tray("main")->menu_history.size() > 1; }},
        {"notify", "no tray icon is shown to carry the notification",
         [](HeadlessDesktop& d) { return d.notify("Run finished", "3 documents filed"); },
         [](HeadlessDesktop& d) { return !d.notifications().empty(); }},
        {"monitors", "GetMonitorInfoW failed: error 87",
         [](HeadlessDesktop& d) -> DesktopStatus {
             if (auto m = d.available_monitors(); !m) return tl::unexpected(m.error());
             return {};
         },
         [](HeadlessDesktop&) { return false; }},
        {"monitors", "EnumDisplayMonitors failed: error 8",
         [](HeadlessDesktop& d) -> DesktopStatus {
             if (auto m = d.primary_monitor(); !m) return tl::unexpected(m.error());
             return {};
         },
         [](HeadlessDesktop&) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto system = std::make_shared<FakeSystemTray>();
        HeadlessDesktop desktop(with_system(system));
        ASSERT_TRUE(desktop.create_tray_icon(tray_config("main", {MenuItem::item("show", "Open")})));
        system->fail_next(c.op, c.message);
        auto outcome = c.act(desktop);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, c.message);
        EXPECT_FALSE(c.recorded(desktop));
    }
}

using lumenook_desktop_lib::test_support::read_file;
using lumenook_desktop_lib::test_support::TempFolder;

TEST(SettingsStore, JsonFilesInTheDataFolderSharedPerName) {
    TempFolder dir;
    HeadlessOptions options;
    options.data_dir = dir.path() / "data";
    HeadlessDesktop desktop(options);
    auto store = desktop.open_store("auth.dat");
    ASSERT_TRUE(store);
    EXPECT_FALSE((*store)->has("device_id"));
    (*store)->set("device_id", "0b7e3c52-6f0e-4a43-9a51-2f1d8f3f9c11");
    EXPECT_EQ(*desktop.open_store("auth.dat"), *store);  // one instance per file
    ASSERT_TRUE((*store)->save());
    auto reread = SettingsStore::load(dir.path() / "data" / "auth.dat");
    ASSERT_TRUE(reread);
    EXPECT_EQ((*reread)->get("device_id"), Json("0b7e3c52-6f0e-4a43-9a51-2f1d8f3f9c11"));
    EXPECT_TRUE((*reread)->remove("device_id"));
    EXPECT_FALSE((*reread)->remove("device_id"));
}

TEST(SettingsStore, UnreadableFileIsAnError) {
    TempFolder dir;
    for (const char* content : {"{not json", "[1,2]"}) {
        std::ofstream(dir.path() / "bad.dat") << content;
        auto store = SettingsStore::load(dir.path() / "bad.dat");
        ASSERT_FALSE(store) << content;
        EXPECT_NE(store.error().message.find("bad.dat"), std::string::npos);
    }
}

// Laid out unlike save() would write it, so only an untouched file compares equal.
constexpr std::string_view kPreviousSettings = "{ \"device_id\": \"old\",\n  \"other\": 1 }\n";
constexpr std::string_view kNewSettings = R"({"device_id":"new","other":1})";

// A settings file holding kPreviousSettings, opened through the fault layer with "device_id" changed
// in memory, ready to save.
struct PendingSave {
    TempFolder dir;
    fs::path file = dir.path() / "auth.dat";
    fs::path temp = dir.path() / "auth.dat.tmp";
    std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
    std::shared_ptr<SettingsStore> store = [&] {
        std::ofstream(file, std::ios::binary) << kPreviousSettings;
        auto opened = *SettingsStore::load(file, files);
        opened->set("device_id", "new");
        return opened;
    }();
};

TEST(SettingsStore, ASaveWritesTheTemporaryFileDurablyBeforeRenamingItAndThenSyncsTheName) {
    PendingSave pending;
    auto& [dir, file, temp, files, store] = pending;
    std::size_t flushes_before_rename = 0;
    std::string temp_before_rename;
    files->before_next(FsOperation::Rename, temp, [&] {
        flushes_before_rename = files->calls(FsOperation::FlushWritten);
        temp_before_rename = read_file(temp);
    });
    ASSERT_TRUE(store->save());
    EXPECT_EQ(flushes_before_rename, 1u);
    EXPECT_EQ(temp_before_rename, kNewSettings);
    EXPECT_EQ(files->calls(FsOperation::FlushFiles), 1u);
    EXPECT_EQ(read_file(file), kNewSettings);
    EXPECT_FALSE(fs::exists(temp));
}

TEST(SettingsStore, AFailedSaveLeavesNoTemporaryFileAndThePreviousFileUntilTheRename) {
    struct Case {
        FsOperation operation;
        bool on_temporary_file;  // else on the settings file
        std::string_view file_after;
    };
    const Case cases[] = {
        {FsOperation::CreateForWriting, true, kPreviousSettings},
        {FsOperation::Write, true, kPreviousSettings},
        {FsOperation::FlushWritten, true, kPreviousSettings},
        {FsOperation::Rename, true, kPreviousSettings},
        // Renamed already, but not known to be durable: still a failure to write.
        {FsOperation::FlushFiles, false, kNewSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        PendingSave pending;
        auto& [dir, file, temp, files, store] = pending;
        files->fail(c.operation, c.on_temporary_file ? temp : file, FsError::other("input/output error"));

        auto saved = store->save();
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().message.find("auth.dat"), std::string::npos) << saved.error().message;
        EXPECT_NE(saved.error().message.find("input/output error"), std::string::npos) << saved.error().message;
        EXPECT_EQ(read_file(file), c.file_after);
        EXPECT_FALSE(fs::exists(temp));

        files->clear_faults();
        ASSERT_TRUE(store->save());
        EXPECT_EQ(read_file(file), kNewSettings);
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform::headless

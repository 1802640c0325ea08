#include "platform/plugins/page_plugins.hpp"

#include <cstdlib>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <common/base64.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/headless/headless_desktop.hpp"
#include "platform/plugins/minisign.hpp"
#include "support/files.hpp"
#include "support/manifest_files.hpp"
#include "support/test_processes.hpp"

namespace lumenook_desktop_lib::platform::plugins {
namespace {

namespace fs = std::filesystem;
using headless::HeadlessDesktop;
using headless::HeadlessOptions;
using headless::InvokeAnswer;
using test_support::TempFolder;

manifest::CommandScope scope_of(std::initializer_list<const char*> patterns, const char* key) {
    manifest::CommandScope scope;
    for (const char* p : patterns) scope.allow.push_back(nlohmann::json{{key, p}});
    return scope;
}

TEST(PathScope, ProfileAndDrakeFoldersOnlyWithWindowsPathsComparedWithoutCase) {
    const fs::path home = "/home/preparer";
    struct Case {
        const char* path;
        const char* pattern;
        bool in;
    };
    for (const auto& c : {
             Case{"/home/preparer/a.pdf", "$HOME/**", true},
             Case{"/home/preparer/x/y/z.pdf", "$HOME/**", true},
             Case{"/home/preparer", "$HOME/**", false},
             Case{"/home/preparer2/a.pdf", "$HOME/**", false},
             Case{"C:\\DRAKE25\\DT\\file.pdf", "\\\\?\\C:\\Drake25\\**", true},
             Case{"\\\\?\\c:\\drake25\\x", "\\\\?\\C:\\Drake25\\**", true},
             Case{"D:\\Drake25\\x", "\\\\?\\C:\\Drake25\\**", false},
             Case{"C:\\Drake23\\x", "\\\\?\\C:\\Drake25\\**", false},
             Case{"C:\\Drake255\\x", "\\\\?\\C:\\Drake25\\**", false},
             Case{"/home/preparer/a.pdf", "\\\\?\\C:\\Drake25\\**", false},
         }) {
        EXPECT_EQ(path_matches_pattern(c.path, c.pattern, home), c.in) << c.path << " vs " << c.pattern;
    }
}

TEST(PathScope, ParentStepsAndLinksOutOfTheProfileAreOutside) {
    TempFolder dir;
    const auto home = dir.path() / "home";
    fs::create_directories(home);
    fs::create_directories(dir.path() / "outside");
    fs::create_symlink(dir.path() / "outside", home / "link");
    const auto scope = scope_of({"$HOME/**"}, "path");
    const std::vector<const manifest::CommandScope*> scopes{&scope};
    EXPECT_TRUE(path_in_scope(home / "a.pdf", scopes, home));
    EXPECT_FALSE(path_in_scope(home / ".." / "outside" / "a.pdf", scopes, home));
    EXPECT_FALSE(path_in_scope(home / "link" / "a.pdf", scopes, home));
    EXPECT_FALSE(path_in_scope("relative/a.pdf", scopes, home));
}

TEST(UrlScope, HostsAndPathsAreComparedApart) {
    struct Case {
        const char* url;
        bool in;
    };
    const auto scope = scope_of({"http://localhost:8000/*", "https://api.lumenook.com/*",
                                 "https://lumenook-uploads.s3.*.amazonaws.com/*"},
                                "url");
    const std::vector<const manifest::CommandScope*> scopes{&scope};
    for (const auto& c : {
             Case{"https://api.lumenook.com/api/x/", true},
             Case{"https://API.lumenook.com/doc.pdf?sig=1", true},
             Case{"https://lumenook-uploads.s3.eu-west-1.amazonaws.com/k/a.pdf", true},
             Case{"http://localhost:8000/api/", true},
             Case{"http://localhost:8001/api/", false},
             Case{"https://app.lumenook.com/x", false},
             Case{"https://api.lumenook.com.evil.example/x", false},
             Case{"https://api.lumenook.com@evil.example/x", false},
             Case{"https://lumenook-uploads.s3.evil.example/x.amazonaws.com/y", false},
             Case{"http://api.lumenook.com/x", false},
             Case{"not a url", false},
         }) {
        EXPECT_EQ(url_in_scope(c.url, scopes), c.in) << c.url;
    }
}

TEST(Versions, NumbersComparedInOrder) {
    EXPECT_GT(compare_versions("1.2.10", "1.2.9"), 0);
    EXPECT_EQ(compare_versions("v1.2.3", "1.2.3"), 0);
    EXPECT_LT(compare_versions("1.2.3-beta.1", "1.2.3"), 0);
    EXPECT_LT(compare_versions("0.27.39", "1.0"), 0);
}

// A minisign key pair made with Debian's minisign for this test.
struct SigningKey {
    fs::path pub;
    fs::path secret;

    static SigningKey make(const fs::path& dir, const std::string& name) {
        SigningKey key{dir / (name + ".pub"), dir / (name + ".key")};
        const auto cmd = "minisign -G -W -f -p '" + key.pub.string() + "' -s '" + key.secret.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign must be installed (scripts/setup)";
        return key;
    }
    // The signature file's text for `file`.
    std::string sign(const fs::path& file) const {
        const auto sig = file.string() + ".minisig";
        const auto cmd = "minisign -S -s '" + secret.string() + "' -m '" + file.string() + "' -x '" + sig + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return test_support::read_file(sig);
    }
    std::string pub_base64() const { return lumenook::common::base64_encode(test_support::read_file(pub)); }
};

TEST(Minisign, AGoodSignatureVerifiesAndAnyChangeIsRefused) {
    TempFolder dir;
    const auto key = SigningKey::make(dir.path(), "release");
    const auto other = SigningKey::make(dir.path(), "other");
    const auto file = dir.path() / "package.bin";
    { std::ofstream(file, std::ios::binary) << "the package's bytes"; }
    const auto signature = key.sign(file);
    const auto pub = test_support::read_file(key.pub);
    EXPECT_TRUE(verify_minisign("the package's bytes", pub, signature).has_value());
    EXPECT_FALSE(verify_minisign("the package's bytes!", pub, signature).has_value());
    EXPECT_FALSE(verify_minisign("the package's bytes", test_support::read_file(other.pub), signature).has_value());
    auto tampered = signature;
    tampered.replace(tampered.find("\ntrusted comment: ") + 18, 1, "X");
    EXPECT_FALSE(verify_minisign("the package's bytes", pub, tampered).has_value());
    EXPECT_FALSE(verify_minisign_base64("x", "not base64!", "also not").has_value());
}

PagePluginConfig config_for(const fs::path& home, UpdaterSettings updater = {},
                            std::shared_ptr<UpdateInstaller> installer = nullptr) {
    PagePluginConfig config;
    config.home_dir = home;
    config.updater = std::move(updater);
    config.installer = std::move(installer);
    return config;
}

// The headless desktop with the manifest's permission table and these plugins, its loop on a thread.
class PluginHost {
public:
    PluginHost(const fs::path& data, PagePluginConfig config)
        : plugins_(std::make_shared<PagePlugins>(std::move(config))) {
        HeadlessOptions options;
        options.data_dir = data;
        options.permissions = test_support::load_permission_table(manifest::Sources::Shipped);
        options.plugins = plugins_;
        desktop_ = std::make_unique<HeadlessDesktop>(options);
        AppConfig app;
        for (const char* label : {"main", "document-drop", "run-overlay", "sidecar-log-viewer"}) {
            WindowConfig w;
            w.label = label;
            app.windows.push_back(w);
        }
        thread_ = std::thread([this, app] { (void)desktop_->run(app, AppHooks{}); });
        desktop_->wait_until_running();
    }
    ~PluginHost() {
        desktop_->exit(0);
        thread_.join();
        plugins_->join_background();
    }
    InvokeAnswer call(const std::string& window, const std::string& key, Json args = Json::object()) {
        return desktop_->invoke(window, key, std::move(args)).get();
    }
    HeadlessDesktop& desktop() { return *desktop_; }

private:
    std::shared_ptr<PagePlugins> plugins_;
    std::unique_ptr<HeadlessDesktop> desktop_;
    std::thread thread_;
};

TEST(PagePlugins, FilesAreReadInScopeAndWrittenOnlyWhereTheSaveDialogAnswered) {
    TempFolder dir;
    const auto home = dir.path() / "home";
    fs::create_directories(home / "client");
    { std::ofstream(home / "client" / "w2.pdf", std::ios::binary) << "%PDF-1"; }
    PluginHost host(dir.path() / "data", config_for(home));

    const auto read = host.call("main", "plugin:fs|read_file", {{"path", (home / "client" / "w2.pdf").string()}});
    ASSERT_TRUE(read.ok) << read.value.dump();
    EXPECT_EQ(lumenook::common::base64_decode(read.value.get<std::string>()), "%PDF-1");
    const auto listing = host.call("main", "plugin:fs|read_dir", {{"path", (home / "client").string()}});
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.value, (Json::array({Json{{"name", "w2.pdf"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}})));

    const auto outside = host.call("main", "plugin:fs|read_file", {{"path", "/etc/hostname"}});
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.value, "forbidden path: /etc/hostname");
    const auto refused = host.call("document-drop", "plugin:fs|read_file", {{"path", (home / "client" / "w2.pdf").string()}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("not allowed by ACL"), std::string::npos);
    EXPECT_FALSE(host.call("sidecar-log-viewer", "plugin:http|fetch", {{"url", "https://api.lumenook.com/x"}}).ok);

    // Writing: refused until the user chose that very path in a save dialog.
    const auto target = home / "out.pdf";
    const Json write{{"path", target.string()}, {"data", lumenook::common::base64_encode("%PDF-2")}};
    EXPECT_EQ(host.call("main", "plugin:fs|write_file", write).value, "forbidden path: " + target.string());
    host.desktop().script_save_dialog(std::nullopt);
    EXPECT_TRUE(host.call("main", "plugin:dialog|save", {{"defaultPath", "out.pdf"}}).value.is_null());
    host.desktop().script_save_dialog(target);
    EXPECT_EQ(host.call("main", "plugin:dialog|save", {{"defaultPath", "out.pdf"}}).value, target.string());
    EXPECT_FALSE(host.call("run-overlay", "plugin:fs|write_file", write).ok);  // the overlay has no file grants
    ASSERT_TRUE(host.call("main", "plugin:fs|write_file", write).ok);
    EXPECT_EQ(test_support::read_file(target), "%PDF-2");
}

TEST(PagePlugins, DialogsClipboardDraggingAndRestartGoToTheDesktop) {
    TempFolder dir;
    PluginHost host(dir.path() / "data", config_for(dir.path()));
    host.desktop().script_open_dialog({"/home/p/A", "/home/p/B"});
    EXPECT_EQ(host.call("main", "plugin:dialog|open", {{"directory", true}, {"multiple", true}}).value,
              (Json::array({"/home/p/A", "/home/p/B"})));
    EXPECT_TRUE(host.call("main", "plugin:dialog|open", {{"directory", true}}).value.is_null());  // cancelled

    EXPECT_EQ(host.call("main", "plugin:clipboard|has_files").value, false);
    host.desktop().set_clipboard_files({"file:///home/p/a%20b.pdf"});
    EXPECT_EQ(host.call("main", "plugin:clipboard|read_files").value, Json::array({"file:///home/p/a%20b.pdf"}));

    EXPECT_TRUE(host.call("document-drop", "plugin:window|start_dragging").ok);
    EXPECT_FALSE(host.call("main", "plugin:window|start_dragging").ok);
    EXPECT_TRUE(host.call("run-overlay", "plugin:window|start_resize_dragging", {{"direction", "SouthEast"}}).ok);
    EXPECT_TRUE(host.call("main", "plugin:notification|notify", {{"title", "Run finished"}, {"body", "3 forms"}}).ok);
    EXPECT_EQ(host.desktop().notifications().size(), 1u);
    EXPECT_TRUE(host.call("main", "plugin:process|restart").ok);
    EXPECT_EQ(host.desktop().restart_count(), 1);
    EXPECT_FALSE(host.call("main", "plugin:fs|open", {{"path", "/x"}}).ok);  // outside the profile folder
}

// A page's file written in pieces: only where the save dialog answered, and the target is replaced
// only when the page closes the file; one abandoned at shutdown leaves it as it was.
TEST(PagePlugins, AStreamedFileReplacesItsTargetOnlyWhenClosed) {
    TempFolder dir;
    const auto home = dir.path() / "home";
    fs::create_directories(home);
    const auto target = home / "report.pdf";
    const auto abandoned = home / "draft.pdf";
    { std::ofstream(target) << "old"; }
    { std::ofstream(abandoned) << "keep me"; }
    const auto piece = [](const char* text) { return lumenook::common::base64_encode(text); };
    {
        PluginHost host(dir.path() / "data", config_for(home));
        EXPECT_EQ(host.call("main", "plugin:fs|open", {{"path", target.string()}}).value, "forbidden path: " + target.string());
        for (const auto& chosen : {target, abandoned}) {
            host.desktop().script_save_dialog(chosen);
            ASSERT_EQ(host.call("main", "plugin:dialog|save").value, chosen.string());
        }
        const auto opened = host.call("main", "plugin:fs|open", {{"path", target.string()}, {"options", {{"write", true}}}});
        ASSERT_TRUE(opened.ok) << opened.value.dump();
        const auto rid = opened.value;
        EXPECT_EQ(host.call("main", "plugin:fs|write", {{"rid", rid}, {"data", piece("%PDF-")}}).value, 5);
        EXPECT_EQ(host.call("main", "plugin:fs|write", {{"rid", rid}, {"data", piece("3")}}).value, 1);
        EXPECT_EQ(test_support::read_file(target), "old") << "replaced before the close";
        EXPECT_EQ(host.call("main", "plugin:fs|write", {{"rid", 999}, {"data", piece("x")}}).value, "no resource with id 999");
        EXPECT_EQ(host.call("main", "plugin:fs|write", {{"rid", rid}, {"data", "not base64!"}}).value,
                  "invalid args `data` for command `plugin:fs|write`");
        ASSERT_TRUE(host.call("main", "plugin:resources|close", {{"rid", rid}}).ok);
        EXPECT_EQ(test_support::read_file(target), "%PDF-3");
        EXPECT_FALSE(host.call("main", "plugin:fs|write", {{"rid", rid}, {"data", piece("x")}}).ok) << "closed";

        const auto other = host.call("main", "plugin:fs|open", {{"path", abandoned.string()}});
        ASSERT_TRUE(other.ok);
        ASSERT_TRUE(host.call("main", "plugin:fs|write", {{"rid", other.value}, {"data", piece("half")}}).ok);
    }
    EXPECT_EQ(test_support::read_file(abandoned), "keep me");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home)) ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

// An answer served on 127.0.0.1: a large body in pieces, and one that never finishes.
class BodyServer {
public:
    explicit BodyServer(std::size_t size) {
        server_.Get("/body", [size](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/pdf", [size](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                const std::string piece(std::min<std::size_t>(4096, size - offset), static_cast<char>('a' + offset / 4096 % 26));
                return sink.write(piece.data(), piece.size());
            });
        });
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mu_);
            ++stalled_;
            cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BodyServer() {
        release();
        server_.stop();
        thread_.join();
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // How many requests reached "/stall" so far.
    int stalled() {
        std::lock_guard lock(mu_);
        return stalled_;
    }
    // The HTTP scope that admits this server's addresses.
    manifest::CommandScope scope() const {
        manifest::CommandScope scope;
        scope.allow.push_back(nlohmann::json{{"url", url("/*")}});
        return scope;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    int stalled_ = 0;
};

// Calls the plugins directly with the scopes a test gives, as an admitted call from `main`.
class DirectPlugins {
public:
    explicit DirectPlugins(const fs::path& home) : plugins_(config_for(home)) {}
    InvokeAnswer call(const std::string& key, Json args, const manifest::CommandScope& scope) {
        auto responder = std::make_shared<Recorder>();
        auto answer = responder->promise.get_future();
        const std::vector<const manifest::CommandScope*> scopes{&scope};
        if (!plugins_.handle(desktop_, "main", key, args, scopes, responder)) return InvokeAnswer{false, "not found"};
        return answer.get();
    }
    std::future<InvokeAnswer> call_later(const std::string& key, Json args, const manifest::CommandScope& scope) {
        auto responder = std::make_shared<Recorder>();
        auto answer = responder->promise.get_future();
        const std::vector<const manifest::CommandScope*> scopes{&scope};
        plugins_.handle(desktop_, "main", key, args, scopes, responder);
        return answer;
    }
    PagePlugins& plugins() { return plugins_; }

private:
    struct Recorder final : InvokeResponder {
        std::promise<InvokeAnswer> promise;
        void deliver(bool ok, Json value) override { promise.set_value(InvokeAnswer{ok, std::move(value)}); }
    };
    HeadlessDesktop desktop_;
    PagePlugins plugins_;
};

TEST(PagePlugins, AFetchedBodyIsReadInChunksToItsEndAndACancelEndsItEarly) {
    TempFolder dir;
    const std::size_t size = 12u * 1024 * 1024;  // more than the plugins buffer while nobody reads
    BodyServer server(size);
    const auto scope = server.scope();
    DirectPlugins direct(dir.path());

    const auto head = direct.call("plugin:http|fetch_send", {{"url", server.url("/body")}, {"method", "GET"}}, scope);
    ASSERT_TRUE(head.ok) << head.value.dump();
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["url"], server.url("/body"));
    const auto rid = head.value["rid"];
    std::string body;
    std::size_t reads = 0;
    for (;;) {
        const auto chunk = direct.call("plugin:http|fetch_read_body", {{"rid", rid}}, scope);
        ASSERT_TRUE(chunk.ok) << chunk.value.dump();
        if (chunk.value.is_null()) break;
        body += *lumenook::common::base64_decode(chunk.value.get<std::string>());
        ++reads;
    }
    EXPECT_EQ(body.size(), size);
    EXPECT_EQ(body.substr(size - 4096), std::string(4096, static_cast<char>('a' + (size - 4096) / 4096 % 26)));
    EXPECT_GT(reads, 1u);

    // A body the page stops reading: cancelled, its transfer ends and its number is gone.
    const auto second = direct.call("plugin:http|fetch_send", {{"url", server.url("/body")}}, scope);
    ASSERT_TRUE(second.ok);
    ASSERT_TRUE(direct.call("plugin:http|fetch_read_body", {{"rid", second.value["rid"]}}, scope).ok);
    EXPECT_TRUE(direct.call("plugin:http|fetch_cancel_body", {{"rid", second.value["rid"]}}, scope).ok);
    EXPECT_EQ(direct.call("plugin:http|fetch_read_body", {{"rid", second.value["rid"]}}, scope).value,
              fmt::format("no resource with id {}", second.value["rid"].get<std::int64_t>()));

    // Refusals: outside the scope, no answer at all.
    EXPECT_EQ(direct.call("plugin:http|fetch_send", {{"url", "https://elsewhere.example/x"}}, scope).value,
              "url not allowed on the configured scope: https://elsewhere.example/x");
    EXPECT_FALSE(direct.call("plugin:http|fetch_read_body", {{"rid", "one"}}, scope).ok);
}

// Work in flight runs on the fixed set of threads: of twenty answers that do not come, only as many
// are asked for at once as the plugins have threads, and the shutdown ends them instead of waiting.
TEST(PagePlugins, SlowCallsShareAFixedSetOfThreadsAndTheShutdownEndsOpenTransfers) {
    TempFolder dir;
    BodyServer server(1);
    const auto scope = server.scope();
    std::vector<std::future<InvokeAnswer>> pending;
    int at_once = 0;
    {
        DirectPlugins direct(dir.path());
        for (int i = 0; i < 20; ++i) pending.push_back(direct.call_later("plugin:http|fetch_send", {{"url", server.url("/stall")}}, scope));
        lumenook::common::RealClock clock;
        test_support::poll_until(clock, std::chrono::seconds(5), [&] { return server.stalled() >= 4; });
        clock.sleep_for(std::chrono::milliseconds(200));  // room for a fifth, were there one
        at_once = server.stalled();
        direct.plugins().join_background();
    }
    EXPECT_EQ(at_once, 4) << "threads piled up";
    for (auto& answer : pending) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "an answer was left waiting";
        EXPECT_FALSE(answer.get().ok);
    }
}

// A release feed and its package on 127.0.0.1.
class ReleaseFeed {
public:
    ReleaseFeed(std::string package, std::string signature_file, std::string version) {
        server_.Get("/latest.json", [this, version, signature_file](const httplib::Request&, httplib::Response& res) {
            const Json release{{"version", version},
                               {"notes", "Faster runs"},
                               {"pub_date", "2026-01-01T00:00:00Z"},
                               {"platforms",
                                {{this_platform_key(),
                                  {{"url", base() + "/pkg/lumenook-desktop-setup.exe"},
                                   {"signature", lumenook::common::base64_encode(signature_file)}}}}}};
            res.set_content(release.dump(), "application/json");
        });
        server_.Get("/pkg/lumenook-desktop-setup.exe", [package](const httplib::Request&, httplib::Response& res) {
            res.set_content(package, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReleaseFeed() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(PagePlugins, AReleaseSignedWithTheConfiguredKeyInstallsAndAnotherKeyIsRefused) {
    TempFolder dir;
    const auto key = SigningKey::make(dir.path(), "release");
    const auto other = SigningKey::make(dir.path(), "other");
    const auto package_file = dir.path() / "setup.exe";
    const std::string package(100'000, 'P');
    { std::ofstream(package_file, std::ios::binary) << package; }

    struct Case {
        const SigningKey* signer;
        bool installs;
    };
    for (const auto& c : {Case{&key, true}, Case{&other, false}}) {
        const auto signature = c.signer->sign(package_file);
        ReleaseFeed feed(package, signature, "1.2.4");
        auto installer = std::make_shared<StagingInstaller>(dir.path() / "staged");
        const auto staged_before = installer->staged().size();
        UpdaterSettings settings{{feed.base() + "/latest.json"}, key.pub_base64(), "0.27.39", this_platform_key()};
        PluginHost host(dir.path() / "data", config_for(dir.path(), settings, installer));

        const auto check = host.call("main", "plugin:updater|check");
        ASSERT_TRUE(check.ok) << check.value.dump();
        EXPECT_EQ(check.value["version"], "1.2.4");
        EXPECT_EQ(check.value["currentVersion"], "0.27.39");
        EXPECT_EQ(check.value["notes"], "Faster runs");
        const auto install = host.call("main", "plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
        EXPECT_EQ(install.ok, c.installs) << install.value.dump();
        const auto events = host.desktop().events_for("main");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().payload["event"], "Started");
        EXPECT_EQ(events.front().payload["data"]["contentLength"], 100'000);
        // One "Progress" per chunk as it arrived, then "Finished".
        std::uint64_t downloaded = 0;
        std::size_t progress = 0;
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].payload["event"], "Progress");
            downloaded += events[i].payload["data"]["chunkLength"].get<std::uint64_t>();
            ++progress;
        }
        EXPECT_GT(progress, 1u);
        EXPECT_EQ(downloaded, 100'000u);
        EXPECT_EQ(events.back().payload["event"], "Finished");
        if (c.installs) {
            ASSERT_EQ(installer->staged().size(), staged_before + 1);
            EXPECT_EQ(test_support::read_file(installer->staged().back()), package);
            EXPECT_EQ(installer->staged().back().filename(), "lumenook-desktop-setup.exe");
            EXPECT_TRUE(host.call("main", "plugin:process|restart").ok);
            EXPECT_EQ(host.desktop().restart_count(), 1);
        } else {
            EXPECT_EQ(install.value, "The update's signature was made with another key");
            EXPECT_TRUE(installer->staged().empty());
        }
    }
}

TEST(PagePlugins, NoEndpointsAndNoNewerReleaseAnswerAsThePagesExpect) {
    TempFolder dir;
    {
        PluginHost host(dir.path() / "data", config_for(dir.path()));
        const auto check = host.call("main", "plugin:updater|check");
        EXPECT_FALSE(check.ok);
        EXPECT_NE(check.value.get<std::string>().find("does not have any endpoints set"), std::string::npos);
    }
    ReleaseFeed feed("x", "sig", "0.27.39");
    UpdaterSettings settings{{feed.base() + "/latest.json"}, "", "0.27.39", this_platform_key()};
    PluginHost host(dir.path() / "data", config_for(dir.path(), settings));
    const auto check = host.call("main", "plugin:updater|check");
    ASSERT_TRUE(check.ok);
    EXPECT_TRUE(check.value.is_null());
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform::plugins

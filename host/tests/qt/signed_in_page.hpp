#pragma once
// What the window tests of the signed-in main window share: the stand-in back end on HTTPS at the
// back end's shipped address (a certificate made for the test, Chromium's host mapping for this
// process's engine, the page's origin allowed across origins) with the preparer signed in under a
// token, the answers a signed-in host with a healthy sidecar gives the page's start-up commands, and
// a probe script run in the page once it has mounted.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/desktop.hpp"
#include "qt_test_support.hpp"
#include "testing/fake_backend.hpp"
#include "testing/web_paths.hpp"

namespace lumenook_desktop_lib::test_support {

inline constexpr const char* kBackendHost = "api.lumenook.com";
inline constexpr const char* kPageOrigin = "lumenook://app";

// The preparer the page finds signed in under `web_token`, with the page's origin allowed to call.
inline void sign_in_preparer(lumenook::testing::FakeBackend& backend, lumenook::testing::WebPaths& web, const std::string& web_token) {
    web.sign_in_web_user(web_token, {{"id", 7}, {"email", "preparer@example.com"}, {"firstName", "Pat"}, {"lastName", "Preparer"},
                                     {"userType", "preparer"}, {"business", {{"slug", "north-office"}, {"name", "North Office"}}}});
    backend.allow_cross_origin(kPageOrigin);
}

// The stand-in back end the page reaches at its shipped address. Routes of other families are added
// on `backend` (with `web`) before start().
struct HttpsStandIn {
    HttpsStandIn(const std::filesystem::path& tls_folder, const std::string& web_token)
        : backend(lumenook::testing::write_test_certificate(tls_folder, kBackendHost)), web(backend) {
        sign_in_preparer(backend, web, web_token);
    }

    // Serves, and has this process's Chromium resolve the shipped host to it and accept its
    // certificate: call before the desktop (and its engine) is made.
    void start() {
        backend.start();
        const std::string flags = "--disable-gpu --ignore-certificate-errors --host-resolver-rules=\"MAP " + std::string(kBackendHost) +
                                  " 127.0.0.1:" + std::to_string(backend.port()) + "\"";
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }

    lumenook::testing::FakeBackend backend;
    lumenook::testing::WebPaths web;
};

// The answers of a signed-in host whose sidecar is up and healthy and whose Drake window is ready, to
// the commands the page calls at start-up.
inline std::map<std::string, platform::Json> signed_in_host_answers(const std::string& web_token, const std::string& app_version) {
    using platform::Json;
    const Json sidecar = {{"running", true}, {"port", 45123}, {"pid", 4242}, {"healthy", true}};
    return {
        {"get_access_token", web_token},
        {"register_device", nullptr},
        {"start_sidecar", sidecar},
        {"get_sidecar_status", sidecar},
        {"check_sidecar_health", {{"status", "ok"}, {"sidecarVersion", "1"}, {"protocolVersion", "1"},
                                  {"supportedAdapters", {"drake_desktop"}}, {"uiaAvailable", false}}},
        {"check_drake_window", {{"ready", true}, {"drakeOpen", true}, {"returnOpen", false}, {"setupAvailable", true},
                                {"processRunning", true}, {"message", ""}}},
        {"get_device_info", {{"deviceId", "d-1"}, {"appVersion", app_version}, {"os", "windows"}, {"osVersion", "unknown"},
                             {"computerName", "PC"}, {"isRegistered", true}}},
        {"get_run_status", {{"state", "idle"}}},
        {"log_frontend", nullptr},
    };
}

// Runs `script` in every page shown in a web view; call on the main thread.
inline void run_in_pages(const char* script) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* view = top->findChild<QWebEngineView*>()) view->page()->runJavaScript(QString::fromUtf8(script));
    }
}

// This test's application with the manifest's main window.
inline platform::AppConfig main_window_config() {
    platform::AppConfig config = test_app_config();
    platform::WindowConfig main_window;
    main_window.label = "main";
    config.windows.push_back(main_window);
    return config;
}

// Answers a start-up command from `answers`, and runs `probe` in the page once it has mounted; false
// for every other command.
inline bool answer_start_up(platform::Desktop& desktop, platform::InvokeRequest& request,
                            const std::map<std::string, platform::Json>& answers, const char* probe) {
    if (const auto found = answers.find(request.command); found != answers.end()) {
        request.responder->resolve(found->second);
        return true;
    }
    if (request.command != "webview_mounted") return false;
    request.responder->resolve(nullptr);
    desktop.post_to_main([probe] { run_in_pages(probe); });
    return true;
}

}  // namespace lumenook_desktop_lib::test_support

#pragma once
// The Qt objects behind a host window's page: the QWebChannel bridge object, the page that keeps its
// main frame on the application origin, and the handler that serves that origin from the embedded
// front end.
#include <functional>

#include <QObject>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

#include "assets/embedded_assets.hpp"
#include "csp/csp.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform::qt {

// The one object a page sees over the channel: one call that is answered later by `answered` with
// the same id (a JSON value or a JSON error), and one event push.
class Bridge : public QObject {
    Q_OBJECT
public:
    using CallHandler = std::function<void(int id, const QString& command, const QString& args_json)>;

    Bridge(CallHandler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

public Q_SLOTS:
    void call(int id, const QString& command, const QString& args_json) { handler_(id, command, args_json); }

Q_SIGNALS:
    void answered(int id, bool ok, const QString& json);
    void pushed(const QString& event, const QString& json);

private:
    CallHandler handler_;
};

// Serves GET requests of the application origin from the embedded container; HTML answers carry the
// completed content security policy as their first head element. Paths under "/host/" are the host's
// own content, asked of `fetch` and answered only to the application's own pages.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using Fetch = std::function<void(PageFetch, std::function<void(PageFetchAnswer)>)>;
    // Runs a task on the main thread, or drops it once the application has ended.
    using PostToMain = std::function<void(std::function<void()>)>;

    AssetSchemeHandler(const assets::EmbeddedAssets& assets, const csp::ContentSecurityPolicy& policy,
                       Fetch fetch, PostToMain post_to_main, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), assets_(assets), policy_(policy), fetch_(std::move(fetch)),
          post_to_main_(std::move(post_to_main)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void serve_host_content(QWebEngineUrlRequestJob* job);

    const assets::EmbeddedAssets& assets_;
    const csp::ContentSecurityPolicy& policy_;
    Fetch fetch_;
    PostToMain post_to_main_;
};

// A page whose main frame stays on the application origin and which opens no windows of its own.
class AppPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

bool is_app_origin(const QUrl& url);

// The script every page of a host window gets before its own scripts: the channel client and the
// global host object with the window's label and the host's back-end address (none when empty).
QString bridge_script(const QString& window_label, const QString& backend_base_url);

}  // namespace lumenook_desktop_lib::platform::qt

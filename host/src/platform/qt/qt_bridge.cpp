#include "platform/qt/qt_bridge.hpp"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>

#include "platform/qt/qt_desktop.hpp"

namespace lumenook_desktop_lib::platform::qt {

bool is_app_origin(const QUrl& url) {
    return url.scheme() == QLatin1String(app_scheme) && url.host() == QLatin1String(app_host) && url.port() == -1;
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (!is_app_origin(job->requestUrl())) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto path = job->requestUrl().path(QUrl::FullyDecoded).toStdString();
    if (path.starts_with("/host/")) {
        serve_host_content(job);
        return;
    }
    auto served = assets::serve_asset(assets_, path, policy_);
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(served->body.data(), static_cast<qsizetype>(served->body.size())));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(served->mime_type), buffer);
}

void AssetSchemeHandler::serve_host_content(QWebEngineUrlRequestJob* job) {
    // Only the application's own pages: a frame of another origin asks for nothing here.
    if (!fetch_ || !post_to_main_ || !is_app_origin(job->initiator())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    PageFetch request{job->requestUrl().path(QUrl::FullyDecoded).toStdString(), {}};
    for (const auto& [key, value] : QUrlQuery(job->requestUrl()).queryItems(QUrl::FullyDecoded))
        request.query.emplace_back(key.toStdString(), value.toStdString());
    // The answer is read off this thread; the job is answered back here, unless the page dropped it.
    QPointer<QWebEngineUrlRequestJob> pending(job);
    fetch_(std::move(request), [post = post_to_main_, pending](PageFetchAnswer answer) {
        auto shared = std::make_shared<PageFetchAnswer>(std::move(answer));
        post([pending, shared] {
            PageFetchAnswer& answer = *shared;
            if (!pending) return;
            if (answer.status != PageFetchAnswer::Status::Ok) {
                pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            auto* buffer = new QBuffer(pending.data());
            buffer->setData(QByteArray(reinterpret_cast<const char*>(answer.body.data()),
                                       static_cast<qsizetype>(answer.body.size())));
            std::vector<std::uint8_t>().swap(answer.body);
            buffer->open(QIODevice::ReadOnly);
            pending->reply(QByteArray::fromStdString(answer.mime_type), buffer);
        });
    });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // Frames are governed by the policy's frame-src; the window itself never leaves the application.
    return !is_main_frame || is_app_origin(url);
}

QString bridge_script(const QString& window_label, const QString& backend_base_url) {
    QFile channel_client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channel_client.open(QIODevice::ReadOnly);
    const QString client = QString::fromUtf8(channel_client.readAll());
    // Both texts enter the script as JSON strings, never as code.
    const QString values = QString::fromUtf8(QJsonDocument(QJsonArray{window_label, backend_base_url}).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"JS((function () {
  "use strict";
  if (window.__LUMENOOK_DESKTOP__) return;
%1
  var values = %2;
  var label = values[0];
  var backendBaseUrl = values[1] || undefined;
  var pending = new Map();
  var listeners = new Map();
  var queued = [];
  var nextId = 1;
  var bridge = null;
  function send(id, command, args) {
    bridge.call(id, String(command), JSON.stringify(args === undefined ? {} : args));
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.lumenook;
    bridge.answered.connect(function (id, ok, json) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      var value = JSON.parse(json);
      if (ok) call.resolve(value); else call.reject(value);
    });
    bridge.pushed.connect(function (event, json) {
      var handlers = listeners.get(event);
      if (!handlers) return;
      var payload = JSON.parse(json);
      Array.from(handlers).forEach(function (handler) {
        try { handler(payload); } catch (error) { console.error(error); }
      });
    });
    queued.splice(0).forEach(function (call) { send(call[0], call[1], call[2]); });
  });
  var host = Object.freeze({
    windowLabel: label,
    backendBaseUrl: backendBaseUrl,
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        if (bridge) send(id, command, args); else queued.push([id, command, args]);
      });
    },
    listen: function (event, handler) {
      var handlers = listeners.get(event);
      if (!handlers) { handlers = new Set(); listeners.set(event, handlers); }
      var entry = function (payload) { handler(payload); };
      handlers.add(entry);
      return Promise.resolve(function () { handlers.delete(entry); });
    }
  });
  Object.defineProperty(window, "__LUMENOOK_DESKTOP__", { value: host, enumerable: false, configurable: false, writable: false });
})();
)JS")
        .arg(client, values);
}

}  // namespace lumenook_desktop_lib::platform::qt

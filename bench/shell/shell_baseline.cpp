// A bare Qt WebEngine window, the least a web-view host can do before its page runs: one profile with
// its storage in the data folder (XDG_DATA_HOME), a scheme handler serving a trivial page, the web
// channel client injected at document creation, and one call back from the page once its script has
// run. On that call it prints "mounted " and the UTC time, then stays up until it is ended (SIGTERM),
// so that its memory can be read as the host's is.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kScheme = "baseline";

const char kPage[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Baseline</title></head>
<body><div id="root">Loading</div>
<script>
new QWebChannel(qt.webChannelTransport, function (channel) {
  document.getElementById("root").textContent = "Mounted";
  channel.objects.shell.mounted();
});
</script></body></html>
)";

class PageHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(QByteArray(kPage, sizeof kPage - 1));
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};

class Shell : public QObject {
    Q_OBJECT
public slots:
    void mounted() {
        const auto now = std::chrono::system_clock::now();
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        std::printf("mounted %s.%06lldZ\n", text, static_cast<long long>(micros));
        std::fflush(stdout);
    }
};

int signal_pipe[2];

}  // namespace

int main(int argc, char** argv) {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    // SIGTERM ends the event loop, so that the web engine's helpers go with an orderly exit.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return 1;
    std::signal(SIGTERM, [](int) { (void)!::write(signal_pipe[1], "x", 1); });
    QSocketNotifier on_signal(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&on_signal, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    const char* data_home = std::getenv("XDG_DATA_HOME");
    const QString data = QDir(data_home ? QString::fromLocal8Bit(data_home) : QDir::tempPath()).filePath("shell-baseline");
    int code = 0;
    {
        QWebEngineProfile profile(QStringLiteral("baseline"));
        profile.setPersistentStoragePath(data + "/webview");
        profile.setCachePath(data + "/webview-cache");
        PageHandler handler;
        profile.installUrlSchemeHandler(kScheme, &handler);

        QWidget window;
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QWebEngineView(&window);
        auto* page = new QWebEnginePage(&profile, view);
        view->setPage(page);
        layout->addWidget(view);

        Shell shell;
        auto* channel = new QWebChannel(page);
        channel->registerObject(QStringLiteral("shell"), &shell);
        page->setWebChannel(channel);
        QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        client.open(QIODevice::ReadOnly);
        QWebEngineScript script;
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setSourceCode(QString::fromUtf8(client.readAll()));
        page->scripts().insert(script);

        view->load(QUrl(QStringLiteral("%1://app/index.html").arg(kScheme)));
        window.show();
        code = app.exec();
        delete view;  // the page before its profile
    }
    return code;
}

#include "shell_baseline.moc"

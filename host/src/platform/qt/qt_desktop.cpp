#include "platform/qt/qt_desktop.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QWindow>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "logging/logging.hpp"
#include "platform/plugins/page_plugins.hpp"
#include "platform/qt/qt_bridge.hpp"
#include "platform/screen_capture.hpp"
#include "platform/single_instance.hpp"

namespace lumenook_desktop_lib::platform::qt {

// Qt's switch that starts the web engine without Chromium's sandbox.
constexpr const char* kSandboxSwitch = "QTWEBENGINE_DISABLE_SANDBOX";

void prepare_web_engine_for_root() {
    if (::geteuid() == 0 && std::getenv(kSandboxSwitch) == nullptr) ::setenv(kSandboxSwitch, "1", 1);
}

bool display_available() {
    if (const char* backend = std::getenv("LUMENOOK_DESKTOP_BACKEND"); backend != nullptr && *backend != '\0') {
        if (std::string_view(backend) == "headless") return false;
        if (std::string_view(backend) == "qt") return true;
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
    }
    return false;
}

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string json_text(const Json& value) { return json_wire_text(value); }

const logging::Logger log{"lumenook_desktop_lib::platform::qt"};

// Runs the body of a Qt slot, a posted task or a page callback. Qt's event loop cannot carry an
// exception (one that reached it would end the host), so one is logged here and the event dropped.
template <class F>
void guarded(std::string_view where, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        log.error("{}: dropped after an error: {}", where, e.what());
    } catch (...) {
        log.error("{}: dropped after an error", where);
    }
}

Monitor monitor_of(const QScreen& screen) {
    const double dpr = screen.devicePixelRatio();
    auto physical = [dpr](const QRect& r) {
        return PhysicalRect{{static_cast<std::int32_t>(r.x() * dpr), static_cast<std::int32_t>(r.y() * dpr)},
                            {static_cast<std::uint32_t>(r.width() * dpr), static_cast<std::uint32_t>(r.height() * dpr)}};
    };
    return Monitor{screen.name().isEmpty() ? std::nullopt : std::optional(screen.name().toStdString()),
                   physical(screen.geometry()), physical(screen.availableGeometry()), dpr};
}

// Qt places widgets in device-independent pixels; lengths are rounded to the nearest one.
QSize logical_size(const Size& size, double dpr) {
    if (const auto* l = std::get_if<LogicalSize>(&size)) return QSize(qRound(l->width), qRound(l->height));
    const auto& p = std::get<PhysicalSize>(size);
    return QSize(qRound(p.width / dpr), qRound(p.height / dpr));
}

QPoint logical_point(const Position& position, double dpr) {
    if (const auto* l = std::get_if<LogicalPosition>(&position)) return QPoint(qRound(l->x), qRound(l->y));
    const auto& p = std::get<PhysicalPosition>(position);
    return QPoint(qRound(p.x / dpr), qRound(p.y / dpr));
}

WindowEvent window_event(WindowEventKind kind) {
    WindowEvent event;
    event.kind = kind;
    return event;
}

// The top-level widget of a host window; reports its events to the desktop.
class HostWidget : public QWidget {
public:
    using EventHandler = std::function<void(WindowEvent&)>;
    explicit HostWidget(EventHandler handler) : handler_(std::move(handler)) {}

    // Whether the user may resize the window; the host's own size requests apply either way. The
    // minimum size is kept aside while the window is not resizable.
    bool user_resizable = true;
    QSize min_size{0, 0};

protected:
    void closeEvent(QCloseEvent* event) override {
        WindowEvent e = window_event(WindowEventKind::CloseRequested);
        report(e);
        if (e.close_prevented()) event->ignore();
        else event->accept();
    }
    void moveEvent(QMoveEvent* event) override {
        const double dpr = devicePixelRatioF();
        WindowEvent e = window_event(WindowEventKind::Moved);
        e.position = PhysicalPosition{int(event->pos().x() * dpr), int(event->pos().y() * dpr)};
        report(e);
    }
    void resizeEvent(QResizeEvent* event) override {
        const double dpr = devicePixelRatioF();
        WindowEvent e = window_event(WindowEventKind::Resized);
        e.size = PhysicalSize{std::uint32_t(event->size().width() * dpr), std::uint32_t(event->size().height() * dpr)};
        report(e);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange) {
            WindowEvent e = window_event(isActiveWindow() ? WindowEventKind::Focused : WindowEventKind::Unfocused);
            report(e);
        }
        QWidget::changeEvent(event);
    }

private:
    void report(WindowEvent& e) {
        guarded("window event", [&] { handler_(e); });
    }
    EventHandler handler_;
};

class QtDesktop;

class QtWindow final : public Window, public std::enable_shared_from_this<QtWindow> {
public:
    QtWindow(QtDesktop& desktop, std::string label) : desktop_(desktop), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    DesktopStatus emit(std::string_view event, const Json& payload) override;
    DesktopStatus show() override;
    DesktopStatus hide() override;
    DesktopStatus close() override;
    DesktopStatus set_focus() override;
    DesktopStatus minimize() override;
    DesktopStatus unminimize() override;
    DesktopStatus set_always_on_top(bool on) override;
    DesktopStatus set_size(Size size) override;
    DesktopStatus set_min_size(std::optional<Size> size) override;
    DesktopStatus set_position(Position position) override;
    DesktopStatus set_resizable(bool on) override;
    DesktopResult<bool> is_visible() const override;
    DesktopResult<bool> is_minimized() const override;
    DesktopResult<bool> is_focused() const override;
    DesktopResult<PhysicalPosition> outer_position() const override;
    DesktopResult<PhysicalSize> outer_size() const override;
    DesktopResult<PhysicalSize> inner_size() const override;
    DesktopResult<double> scale_factor() const override;
    DesktopResult<std::optional<Monitor>> current_monitor() const override;
    DesktopResult<std::int64_t> native_handle() const override;

    // ---- the title, maximising, and keeping the run overlay on top ----
    DesktopStatus set_title(std::string_view title) override;
    DesktopStatus maximize() override;
    DesktopStatus unmaximize() override;
    DesktopResult<bool> is_maximized() const override;
    DesktopStatus stay_topmost_without_activating() override;
    DesktopStatus show_without_activating() override;

    // The frame theme the page asked for (the window plugin's set_theme).
    DesktopStatus set_theme(std::optional<std::string> theme);
    std::optional<std::string> theme() const;

    // Main thread only.
    QPointer<HostWidget> widget;
    QPointer<QWebEngineView> view;
    QPointer<Bridge> bridge;
    // Counts the page's loads: an answer to a call of an earlier page must not reach a later one,
    // whose call ids start again at 1.
    std::uint64_t page_generation = 0;

private:
    template <class R, class F>
    R with_widget(F f) const;

    QtDesktop& desktop_;
    std::string label_;
    mutable std::mutex theme_mu_;
    std::optional<std::string> theme_;
};

// Answers one page call on the calling window's bridge, from any thread.
class QtResponder final : public InvokeResponder {
public:
    // Made on the main thread, for the call `id` of the window's current page.
    QtResponder(QtDesktop& desktop, const std::shared_ptr<QtWindow>& window, int id)
        : desktop_(desktop), window_(window), id_(id), generation_(window->page_generation) {}

protected:
    void deliver(bool ok, Json value) override;

private:
    QtDesktop& desktop_;
    std::weak_ptr<QtWindow> window_;
    int id_;
    std::uint64_t generation_;
};

class QtScreenCapture final : public ScreenCapture {
public:
    explicit QtScreenCapture(QtDesktop& desktop) : desktop_(desktop) {}
    tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() override;
    tl::expected<std::vector<WindowImage>, std::string> capture_own_windows() override;

private:
    QtDesktop& desktop_;
};

class QtDesktop final : public Desktop {
public:
    explicit QtDesktop(manifest::ApplicationContext context)
        : context_(std::move(context)),
          capture_(*this),
          plugins_(std::make_unique<plugins::PagePlugins>(plugins::PagePluginConfig{
              .updater = plugins::updater_settings_from_manifest(context_.manifest.plugins, context_.manifest.version),
              .http = nullptr,
              .installer = nullptr,
              .home_dir = std::nullopt})) {}
    ~QtDesktop() override = default;

    tl::expected<int, RunFailure> run(AppConfig config, AppHooks hooks) override;
    void exit(int code) override;
    void post_to_main(std::function<void()> task) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    DesktopResult<std::shared_ptr<Window>> build_window(const WindowConfig& config) override;
    DesktopStatus emit_all(std::string_view event, const Json& payload) override;

    DesktopResult<std::vector<Monitor>> available_monitors() override;
    DesktopResult<std::optional<Monitor>> primary_monitor() override;
    DesktopResult<PhysicalPosition> cursor_position() override;

    bool pages_report_mount() const override { return true; }
    bool has_default_window_icon() const override { return has_icon_; }
    DesktopStatus create_tray_icon(TrayIconConfig config) override;
    DesktopStatus set_tray_menu(std::string_view tray_id, Menu menu) override;
    bool has_tray_icon(std::string_view tray_id) override;
    DesktopStatus notify(std::string_view title, std::string_view body) override;
    DesktopStatus set_autostart(bool enabled) override;
    DesktopResult<bool> autostart_enabled() override;
    DesktopStatus open_path(const std::filesystem::path& path) override;
    DesktopStatus open_url(std::string_view url) override;
    DesktopResult<std::string> read_clipboard_text() override;
    DesktopStatus write_clipboard_text(std::string_view text) override;
    ScreenCapture& screen_capture() override { return capture_; }
    std::filesystem::path app_data_dir() const override { return default_app_data_dir(context_.manifest.identifier); }

    // ---- page plugins ----
    DesktopResult<std::vector<std::filesystem::path>> open_file_dialog(std::string_view label,
                                                                       const FileDialogOptions& options) override;
    DesktopResult<std::optional<std::filesystem::path>> save_file_dialog(std::string_view label,
                                                                         const FileDialogOptions& options) override;
    DesktopResult<std::vector<std::string>> read_clipboard_files() override;
    DesktopStatus start_window_dragging(std::string_view label) override;
    DesktopStatus start_window_resize_dragging(std::string_view label, std::string_view direction) override;
    DesktopStatus restart_app() override;

    // Runs `f` on the main thread and waits for its answer; an error when the loop is not running.
    // When the loop ends first, the caller gets that error instead of waiting for a task that will
    // never run (it would otherwise hang, and the exit that joins the workers with it).
    template <class R>
    R run_on_main(std::function<R()> f) {
        if (on_main_thread()) return f();
        struct Call {
            std::promise<R> promise;
            std::once_flag answered;
            void answer(R value) {
                std::call_once(answered, [&] { promise.set_value(std::move(value)); });
            }
        };
        auto call = std::make_shared<Call>();
        auto answer = call->promise.get_future();
        std::uint64_t id = 0;
        {
            std::lock_guard lock(pending_mu_);
            if (!loop_running_) return desktop_error("The desktop event loop is not running");
            id = next_call_++;
            pending_.emplace(id, [call] { call->answer(desktop_error("The desktop event loop is not running")); });
        }
        post_to_main([call, f = std::move(f)] {
            try {
                call->answer(f());
            } catch (const std::exception& e) {
                log.error("desktop call: failed with an error: {}", e.what());
                call->answer(desktop_error(std::string("The desktop call failed: ") + e.what()));
            }
        });
        R result = answer.get();
        std::lock_guard lock(pending_mu_);
        pending_.erase(id);
        return result;
    }

private:
    struct Tray {
        std::unique_ptr<QSystemTrayIcon> icon;
        std::unique_ptr<QMenu> menu;
        TrayIconConfig config;
    };

    void handle_call(QtWindow& window, int id, const QString& command, const QString& args_json);
    void handle_plugin_call(QtWindow& window, const std::string& key, const Json& args,
                            const std::vector<const manifest::CommandScope*>& scopes,
                            std::shared_ptr<InvokeResponder> responder);
    QWidget* widget_of(std::string_view label);
    void forget_window(const std::string& label);
    // True when a running instance of this user's took the start's arguments.
    bool hand_off_to_running_instance(const std::filesystem::path& socket);
    void complete_from_manifest(WindowConfig& window) const;
    void listen_for_second_instances(const std::filesystem::path& socket);
    void rebuild_tray_menu(Tray& tray);
    std::filesystem::path autostart_file() const;

    manifest::ApplicationContext context_;
    QtScreenCapture capture_;
    std::unique_ptr<plugins::PagePlugins> plugins_;
    std::atomic<bool> restart_on_exit_ = false;
    AppConfig config_;
    AppHooks hooks_;
    std::thread::id main_thread_ = std::this_thread::get_id();
    std::atomic<bool> loop_running_ = false;
    // Answers for run_on_main callers still waiting when the loop ends.
    std::mutex pending_mu_;
    std::map<std::uint64_t, std::function<void()>> pending_;
    std::uint64_t next_call_ = 0;
    std::atomic<bool> has_icon_ = false;
    QIcon icon_;

    std::mutex tasks_mu_;
    bool app_alive_ = false;
    std::vector<std::function<void()>> early_tasks_;

    // Main thread only.
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<QLocalServer> instance_server_;
    std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays_;

    mutable std::mutex windows_mu_;
    std::map<std::string, std::shared_ptr<QtWindow>, std::less<>> windows_;
};

// ---- windows ----------------------------------------------------------------------------------

template <class R, class F>
R QtWindow::with_widget(F f) const {
    return desktop_.run_on_main<R>([this, f]() -> R {
        if (!widget) return desktop_error("The window " + label_ + " no longer exists");
        return f(*widget);
    });
}

DesktopStatus QtWindow::emit(std::string_view event, const Json& payload) {
    desktop_.post_to_main([window = weak_from_this(), event = q(event), json = q(json_text(payload))] {
        if (auto w = window.lock(); w && w->bridge) Q_EMIT w->bridge->pushed(event, json);
    });
    return {};
}

DesktopStatus QtWindow::show() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.show();
        return {};
    });
}
DesktopStatus QtWindow::hide() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.hide();
        return {};
    });
}
DesktopStatus QtWindow::close() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.close();
        return {};
    });
}
DesktopStatus QtWindow::set_focus() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.raise();
        w.activateWindow();
        return {};
    });
}
DesktopStatus QtWindow::minimize() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.showMinimized();
        return {};
    });
}
DesktopStatus QtWindow::unminimize() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        if (w.isVisible()) w.showNormal();
        return {};
    });
}

// Changing window flags re-creates the native window and hides it; showing it again must not take
// the focus or move it.
static void reapply_flag(HostWidget& w, Qt::WindowType flag, bool on) {
    if (w.windowFlags().testFlag(flag) == on) return;
    const bool visible = w.isVisible();
    const QRect geometry = w.geometry();
    w.setWindowFlag(flag, on);
    w.setGeometry(geometry);
    if (visible) {
        // A window built never to take the focus on a show keeps that setting.
        const bool without_activating = w.testAttribute(Qt::WA_ShowWithoutActivating);
        w.setAttribute(Qt::WA_ShowWithoutActivating, true);
        w.show();
        w.setAttribute(Qt::WA_ShowWithoutActivating, without_activating);
    }
}

DesktopStatus QtWindow::set_always_on_top(bool on) {
    return with_widget<DesktopStatus>([on](HostWidget& w) -> DesktopStatus {
        reapply_flag(w, Qt::WindowStaysOnTopHint, on);
        return {};
    });
}
DesktopStatus QtWindow::set_size(Size size) {
    return with_widget<DesktopStatus>([size](HostWidget& w) -> DesktopStatus {
        const QSize wanted = logical_size(size, w.devicePixelRatioF());
        if (w.user_resizable) w.resize(wanted);
        else w.setFixedSize(wanted);
        return {};
    });
}
DesktopStatus QtWindow::set_min_size(std::optional<Size> size) {
    return with_widget<DesktopStatus>([size](HostWidget& w) -> DesktopStatus {
        w.min_size = size ? logical_size(*size, w.devicePixelRatioF()) : QSize(0, 0);
        if (w.user_resizable) w.setMinimumSize(w.min_size);
        return {};
    });
}
DesktopStatus QtWindow::set_position(Position position) {
    return with_widget<DesktopStatus>([position](HostWidget& w) -> DesktopStatus {
        w.move(logical_point(position, w.devicePixelRatioF()));
        return {};
    });
}
DesktopStatus QtWindow::set_resizable(bool on) {
    return with_widget<DesktopStatus>([on](HostWidget& w) -> DesktopStatus {
        w.user_resizable = on;
        if (on) {
            w.setMinimumSize(w.min_size);
            w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            w.setFixedSize(w.size());
        }
        return {};
    });
}
DesktopResult<bool> QtWindow::is_visible() const {
    return with_widget<DesktopResult<bool>>([](HostWidget& w) -> DesktopResult<bool> { return w.isVisible(); });
}
DesktopResult<bool> QtWindow::is_minimized() const {
    return with_widget<DesktopResult<bool>>([](HostWidget& w) -> DesktopResult<bool> { return w.isMinimized(); });
}
DesktopResult<bool> QtWindow::is_focused() const {
    return with_widget<DesktopResult<bool>>([](HostWidget& w) -> DesktopResult<bool> { return w.isActiveWindow(); });
}
DesktopResult<PhysicalPosition> QtWindow::outer_position() const {
    return with_widget<DesktopResult<PhysicalPosition>>([](HostWidget& w) -> DesktopResult<PhysicalPosition> {
        const double dpr = w.devicePixelRatioF();
        const QPoint p = w.frameGeometry().topLeft();
        return PhysicalPosition{int(p.x() * dpr), int(p.y() * dpr)};
    });
}
DesktopResult<PhysicalSize> QtWindow::outer_size() const {
    return with_widget<DesktopResult<PhysicalSize>>([](HostWidget& w) -> DesktopResult<PhysicalSize> {
        const double dpr = w.devicePixelRatioF();
        const QSize s = w.frameGeometry().size();
        return PhysicalSize{std::uint32_t(s.width() * dpr), std::uint32_t(s.height() * dpr)};
    });
}
DesktopResult<PhysicalSize> QtWindow::inner_size() const {
    return with_widget<DesktopResult<PhysicalSize>>([](HostWidget& w) -> DesktopResult<PhysicalSize> {
        const double dpr = w.devicePixelRatioF();
        return PhysicalSize{std::uint32_t(w.width() * dpr), std::uint32_t(w.height() * dpr)};
    });
}
DesktopResult<double> QtWindow::scale_factor() const {
    return with_widget<DesktopResult<double>>([](HostWidget& w) -> DesktopResult<double> { return w.devicePixelRatioF(); });
}
DesktopResult<std::optional<Monitor>> QtWindow::current_monitor() const {
    return with_widget<DesktopResult<std::optional<Monitor>>>(
        [](HostWidget& w) -> DesktopResult<std::optional<Monitor>> {
            if (w.screen() == nullptr) return std::optional<Monitor>();
            return std::optional(monitor_of(*w.screen()));
        });
}
DesktopResult<std::int64_t> QtWindow::native_handle() const {
    return with_widget<DesktopResult<std::int64_t>>(
        [](HostWidget& w) -> DesktopResult<std::int64_t> { return static_cast<std::int64_t>(w.winId()); });
}

// ---- the title, maximising, and keeping the run overlay on top ----

DesktopStatus QtWindow::set_title(std::string_view title) {
    return with_widget<DesktopStatus>([title = q(title)](HostWidget& w) -> DesktopStatus {
        w.setWindowTitle(title);
        return {};
    });
}
DesktopStatus QtWindow::maximize() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        if (!w.isVisible()) w.show();
        return {};
    });
}
DesktopStatus QtWindow::unmaximize() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
        return {};
    });
}
DesktopResult<bool> QtWindow::is_maximized() const {
    return with_widget<DesktopResult<bool>>([](HostWidget& w) -> DesktopResult<bool> { return w.isMaximized(); });
}
DesktopStatus QtWindow::stay_topmost_without_activating() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        // Qt has no z-order request of its own: a window carrying the stay-on-top hint is raised within
        // its band, which neither activates, shows, moves nor resizes it.
        if (!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) reapply_flag(w, Qt::WindowStaysOnTopHint, true);
        if (w.isVisible()) w.raise();
        return {};
    });
}

DesktopStatus QtWindow::show_without_activating() {
    return with_widget<DesktopStatus>([](HostWidget& w) -> DesktopStatus {
        if (w.isVisible()) return {};
        const bool without_activating = w.testAttribute(Qt::WA_ShowWithoutActivating);
        w.setAttribute(Qt::WA_ShowWithoutActivating, true);
        w.show();
        w.setAttribute(Qt::WA_ShowWithoutActivating, without_activating);
        return {};
    });
}

DesktopStatus QtWindow::set_theme(std::optional<std::string> theme) {
    if (theme && *theme != "light" && *theme != "dark") return desktop_error("unknown theme " + *theme);
    {
        std::lock_guard lock(theme_mu_);
        theme_ = theme;
    }
    // Qt has no frame theme of its own here; the page's background follows so a reload paints in the
    // page's colours.
    return with_widget<DesktopStatus>([this, theme](HostWidget&) -> DesktopStatus {
        if (view) view->page()->setBackgroundColor(theme == "dark" ? QColor(0x25, 0x25, 0x25) : QColor(Qt::white));
        return {};
    });
}

std::optional<std::string> QtWindow::theme() const {
    std::lock_guard lock(theme_mu_);
    return theme_;
}

void QtResponder::deliver(bool ok, Json value) {
    desktop_.post_to_main([window = window_, generation = generation_, id = id_, ok, json = q(json_text(value))] {
        const auto w = window.lock();
        if (w && w->bridge && w->page_generation == generation) Q_EMIT w->bridge->answered(id, ok, json);
    });
}

// ---- the application ----------------------------------------------------------------------------

void register_app_scheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        QWebEngineUrlScheme scheme(app_scheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    });
}

bool QtDesktop::hand_off_to_running_instance(const std::filesystem::path& socket) {
    std::error_code ec;
    const HandOff hand_off{config_.args, std::filesystem::current_path(ec).string()};
    switch (hand_off_to_instance(LocalSocketAddress{socket.string()}, hand_off)) {
        case HandOffOutcome::Delivered:
            return true;
        case HandOffOutcome::ForeignPeer:
            log.warn("second launch: {} is held by a process of another user; running on its own", socket.string());
            return false;
        case HandOffOutcome::NoInstance:
            break;
    }
    return false;
}

// The manifest defines the windows the framework creates by itself; what the host's configuration of
// such a window leaves open comes from there.
void QtDesktop::complete_from_manifest(WindowConfig& window) const {
    for (const auto& defined : context_.manifest.windows) {
        if (defined.label != window.label) continue;
        if (window.title.empty()) window.title = defined.title;
        if (!window.inner_size) window.inner_size = LogicalSize{double(defined.width), double(defined.height)};
        if (!window.min_inner_size && defined.min_width && defined.min_height) {
            window.min_inner_size = LogicalSize{double(*defined.min_width), double(*defined.min_height)};
        }
    }
}

void QtDesktop::listen_for_second_instances(const std::filesystem::path& socket) {
    auto listening = listen_for_hand_offs(LocalSocketAddress{socket.string()});
    instance_server_ = std::make_unique<QLocalServer>();
    if (!listening || !instance_server_->listen(static_cast<qintptr>(*listening))) {
        log.warn("second launch: not listening for later starts: {}",
                 listening ? instance_server_->errorString().toStdString() : listening.error());
        if (listening) ::close(*listening);
        instance_server_.reset();
        return;
    }
    QObject::connect(instance_server_.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket* socket = instance_server_->nextPendingConnection()) {
            if (!peer_is_user(static_cast<int>(socket->socketDescriptor()))) {
                log.warn("second launch: refused a connection from a process of another user");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                if (static_cast<std::size_t>(buffer->size()) > kMaxHandOffBytes) {
                    buffer->clear();
                    socket->abort();
                }
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                socket->deleteLater();
                if (buffer->isEmpty()) return;  // aborted above, or nothing was sent
                guarded("second launch", [&] {
                    auto hand_off = read_hand_off(std::string_view(buffer->constData(), static_cast<std::size_t>(buffer->size())));
                    if (!hand_off) {
                        log.warn("second launch: hand-off dropped: {}", hand_off.error());
                        return;
                    }
                    if (hooks_.second_instance) hooks_.second_instance(*this, std::move(hand_off->args), std::move(hand_off->cwd));
                });
            });
        }
    });
}

tl::expected<int, RunFailure> QtDesktop::run(AppConfig config, AppHooks hooks) {
    config_ = std::move(config);
    hooks_ = std::move(hooks);
    main_thread_ = std::this_thread::get_id();

    if (::geteuid() == 0) {
        if (std::getenv(kSandboxSwitch) != nullptr)
            log.warn("running as root: the web engine runs its pages without its sandbox, which root cannot use");
        else
            log.error("running as root without {} set: the web engine will refuse to start", kSandboxSwitch);
    }
    register_app_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::vector<std::string> arg_storage = config_.args.empty() ? std::vector<std::string>{"lumenook_desktop"} : config_.args;
    std::vector<char*> argv;
    for (auto& a : arg_storage) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    QApplication app(argc, argv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(q(context_.manifest.product_name));
    QApplication::setApplicationVersion(q(context_.manifest.version));

    QPixmap icon_pixmap;
    const auto& icon_bytes = context_.window_icon_png;
    if (icon_pixmap.loadFromData(icon_bytes.data(), static_cast<uint>(icon_bytes.size()), "PNG")) {
        icon_ = QIcon(icon_pixmap);
        QApplication::setWindowIcon(icon_);
        has_icon_ = true;
    }

    if (config_.single_instance) {
        if (auto socket = instance_socket_path(config_.identifier); !socket) {
            log.warn("second launch: no private folder for the instance socket ({}); running on its own", socket.error());
        } else {
            if (hand_off_to_running_instance(*socket)) return 0;
            listen_for_second_instances(*socket);
        }
    }

    QWebEngineProfile profile(QStringLiteral("lumenook"));
    profile.setPersistentStoragePath(q((app_data_dir() / "webview").string()));
    profile.setCachePath(q((app_data_dir() / "webview-cache").string()));
    // A back end on this machine (a development one) is reachable from the pages; any other keeps the
    // shipped policy.
    const auto policy = csp::with_loopback_backend(context_.manifest.csp, config_.backend_base_url);
    AssetSchemeHandler handler(context_.assets, policy, hooks_.fetch,
                               [this](std::function<void()> task) { post_to_main(std::move(task)); }, nullptr);
    profile.installUrlSchemeHandler(app_scheme, &handler);
    profile_ = &profile;

    {
        std::lock_guard lock(tasks_mu_);
        app_alive_ = true;
        for (auto& task : early_tasks_) QMetaObject::invokeMethod(&app, std::move(task), Qt::QueuedConnection);
        early_tasks_.clear();
    }

    std::optional<RunFailure> failure;
    for (auto& window : config_.windows) complete_from_manifest(window);
    for (const auto& window : config_.windows) {
        if (auto built = build_window(window); !built) {
            failure = RunFailure{RunFailure::Stage::Build, built.error().message};
            break;
        }
    }
    int code = 1;
    if (!failure) {
        {
            std::lock_guard lock(pending_mu_);
            loop_running_ = true;
        }
        QTimer::singleShot(0, &app, [this, &failure] {
            try {
                if (hooks_.setup) {
                    if (auto ready = hooks_.setup(*this); !ready) {
                        failure = RunFailure{RunFailure::Stage::Setup, ready.error()};
                        QCoreApplication::exit(1);
                        return;
                    }
                }
                if (hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::Ready, 0});
            } catch (const std::exception& e) {
                failure = RunFailure{RunFailure::Stage::Setup, e.what()};
                QCoreApplication::exit(1);
            }
        });
        code = app.exec();
        std::map<std::uint64_t, std::function<void()>> unanswered;
        {
            std::lock_guard lock(pending_mu_);
            loop_running_ = false;
            unanswered.swap(pending_);
        }
        for (auto& [id, refuse] : unanswered) refuse();
        if (!failure && hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::Exit, code});
    }

    {
        std::lock_guard lock(tasks_mu_);
        app_alive_ = false;
    }
    trays_.clear();
    std::map<std::string, std::shared_ptr<QtWindow>, std::less<>> windows;
    {
        std::lock_guard lock(windows_mu_);
        windows.swap(windows_);
    }
    for (auto& [label, window] : windows) delete window->widget.data();
    windows.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    instance_server_.reset();
    profile_ = nullptr;
    plugins_->join_background();
    // Started only now that this instance no longer answers second starts.
    if (restart_on_exit_) {
        QStringList args;
        for (std::size_t i = 1; i < config_.args.size(); ++i) args << q(config_.args[i]);
        QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
    }
    if (failure) return tl::unexpected(*failure);
    return code;
}

void QtDesktop::exit(int code) {
    post_to_main([this, code] {
        if (hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::ExitRequested, code});
        QCoreApplication::exit(code);
    });
}

void QtDesktop::post_to_main(std::function<void()> task) {
    std::function<void()> safe = [task = std::move(task)] { guarded("task on the main thread", task); };
    std::lock_guard lock(tasks_mu_);
    if (!app_alive_) {
        early_tasks_.push_back(std::move(safe));
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(safe), Qt::QueuedConnection);
}

std::shared_ptr<Window> QtDesktop::window(std::string_view label) {
    std::lock_guard lock(windows_mu_);
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> QtDesktop::window_labels() {
    std::lock_guard lock(windows_mu_);
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
}

void QtDesktop::forget_window(const std::string& label) {
    std::shared_ptr<QtWindow> gone;
    {
        std::lock_guard lock(windows_mu_);
        if (auto it = windows_.find(label); it != windows_.end()) {
            gone = it->second;
            windows_.erase(it);
        }
    }
    if (gone && hooks_.window_event) {
        WindowEvent destroyed = window_event(WindowEventKind::Destroyed);
        hooks_.window_event(*this, *gone, destroyed);
    }
}

DesktopResult<std::shared_ptr<Window>> QtDesktop::build_window(const WindowConfig& config) {
    return run_on_main<DesktopResult<std::shared_ptr<Window>>>([this, config]() -> DesktopResult<std::shared_ptr<Window>> {
        if (profile_ == nullptr) return desktop_error("The desktop is not running");
        if (this->window(config.label)) return desktop_error("a window with the label " + config.label + " already exists");
        auto window = std::make_shared<QtWindow>(*this, config.label);
        std::weak_ptr<QtWindow> weak = window;
        auto* widget = new HostWidget([this, weak](WindowEvent& event) {
            auto w = weak.lock();
            if (!w) return;
            if (hooks_.window_event) hooks_.window_event(*this, *w, event);
            if (event.kind == WindowEventKind::CloseRequested && !event.close_prevented()) {
                const std::string label = w->label();
                if (w->widget) w->widget->deleteLater();
                forget_window(label);
            }
        });
        widget->setWindowTitle(q(config.title));
        if (has_icon_) widget->setWindowIcon(icon_);
        Qt::WindowFlags flags = Qt::Window;
        if (!config.decorations) flags |= Qt::FramelessWindowHint;
        if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
        if (config.skip_taskbar) flags |= Qt::Tool;
        if (!config.shadow) flags |= Qt::NoDropShadowWindowHint;
        widget->setWindowFlags(flags);
        if (config.transparent) widget->setAttribute(Qt::WA_TranslucentBackground);
        // A window built without the focus never takes it when shown (the run overlay beside Drake).
        if (!config.focused) widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (config.inner_size) widget->resize(logical_size(*config.inner_size, 1.0));
        if (config.min_inner_size) {
            widget->min_size = logical_size(*config.min_inner_size, 1.0);
            widget->setMinimumSize(widget->min_size);
        }
        if (!config.resizable) {
            widget->user_resizable = false;
            widget->setFixedSize(widget->size());
        }
        if (config.position) widget->move(logical_point(*config.position, widget->devicePixelRatioF()));

        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QWebEngineView(widget);
        auto* page = new AppPage(profile_, view);
        view->setPage(page);
        if (config.transparent) page->setBackgroundColor(Qt::transparent);
        // Drops are the page's to handle, never a navigation to the dropped file.
        view->setAcceptDrops(true);
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        layout->addWidget(view);

        auto* channel = new QWebChannel(page);
        auto* bridge = new Bridge(
            [this, weak](int id, const QString& command, const QString& args) {
                guarded("page call", [&] {
                    if (auto w = weak.lock()) handle_call(*w, id, command, args);
                });
            },
            page);
        channel->registerObject(QStringLiteral("lumenook"), bridge);
        page->setWebChannel(channel);

        QWebEngineScript script;
        script.setName(QStringLiteral("lumenook-bridge"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(bridge_script(q(config.label), q(config_.backend_base_url)));
        page->scripts().insert(script);

        window->widget = widget;
        window->view = view;
        window->bridge = bridge;
        QObject::connect(page, &QWebEnginePage::loadStarted, page, [weak] {
            if (auto w = weak.lock()) ++w->page_generation;
        });
        {
            std::lock_guard lock(windows_mu_);
            windows_.emplace(config.label, window);
        }
        view->load(QUrl(QStringLiteral("%1://%2/%3").arg(app_scheme, app_host, q(config.url))));
        if (config.visible) {
            widget->show();
            if (config.focused) {
                widget->raise();
                widget->activateWindow();
            }
        }
        return std::shared_ptr<Window>(window);
    });
}

void QtDesktop::handle_call(QtWindow& window, int id, const QString& command, const QString& args_json) {
    auto responder = std::make_shared<QtResponder>(*this, window.shared_from_this(), id);
    // The page is answered whatever happens: a call that fails on an error ends neither the host
    // nor the page's wait.
    try {
        // Only the application's own pages reach the host; the main frame cannot leave the origin,
        // and a page that somehow did gets nothing.
        if (!window.view || !is_app_origin(window.view->page()->url())) {
            responder->reject(Json("Command calls are answered only for the application's own pages"));
            return;
        }
        const std::string name = command.toStdString();
        auto args = Json::parse(args_json.toStdString(), nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            responder->reject(Json("invalid arguments for command " + name + ": expected a JSON object"));
            return;
        }
        if (manifest::is_plugin_command(name)) {
            auto allowed = manifest::check_plugin_call(context_.permissions, name, window.label());
            if (!allowed) {
                responder->reject(Json(allowed.error()));
                return;
            }
            handle_plugin_call(window, name, args, *allowed, responder);
            return;
        }
        InvokeRequest request{name, std::move(args), window.label(), responder};
        if (!hooks_.invoke || !hooks_.invoke(*this, request)) responder->reject(Json(command_not_found_message(name)));
    } catch (const std::exception& e) {
        log.error("page call: {} failed with an error: {}", command.toStdString(), e.what());
        responder->reject(Json("The host could not handle the call " + command.toStdString()));
    }
}

// The framework commands this shell carries out itself; the table above has already admitted the
// calling window.
void QtDesktop::handle_plugin_call(QtWindow& window, const std::string& key, const Json& args,
                                   const std::vector<const manifest::CommandScope*>& scopes,
                                   std::shared_ptr<InvokeResponder> responder_ptr) {
    InvokeResponder& responder = *responder_ptr;
    auto text_arg = [&](const char* name) -> std::optional<std::string> {
        const auto it = args.find(name);
        if (it == args.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (key == "plugin:window|set_theme") {
        const auto it = args.find("value");
        std::optional<std::string> theme;
        if (it != args.end() && it->is_string()) theme = it->get<std::string>();
        else if (it != args.end() && !it->is_null()) return responder.reject(Json("invalid theme"));
        if (auto set = window.set_theme(theme); !set) return responder.reject(Json(set.error().message));
        return responder.resolve(nullptr);
    }
    if (key == "plugin:window|theme") {
        const auto theme = window.theme();
        return responder.resolve(theme ? Json(*theme) : Json(nullptr));
    }
    if (key == "plugin:window|title") {
        return responder.resolve(Json(window.widget ? window.widget->windowTitle().toStdString() : std::string()));
    }
    if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
        const auto event = text_arg("event");
        if (!event) return responder.reject(Json("invalid arguments for command " + key + ": missing event"));
        const Json payload = args.contains("payload") ? Json(args["payload"]) : Json(nullptr);
        if (key == "plugin:event|emit") {
            emit_all(*event, payload);
        } else {
            const auto target = text_arg("target");
            if (!target) return responder.reject(Json("invalid arguments for command " + key + ": missing target"));
            if (auto w = this->window(*target)) w->emit(*event, payload);
        }
        return responder.resolve(nullptr);
    }
    if (key == "plugin:app|name") return responder.resolve(Json(context_.manifest.product_name));
    if (key == "plugin:app|version") return responder.resolve(Json(context_.manifest.version));
    if (key == "plugin:app|identifier") return responder.resolve(Json(context_.manifest.identifier));
    if (plugins_->handle(*this, window.label(), key, args, scopes, responder_ptr)) return;
    responder.reject(Json(command_not_found_message(key)));
}

// ---- page plugins ----

QWidget* QtDesktop::widget_of(std::string_view label) {
    auto w = std::dynamic_pointer_cast<QtWindow>(window(label));
    return w && w->widget ? w->widget.data() : nullptr;
}

static QString dialog_filter(const FileDialogOptions& options) {
    QStringList filters;
    for (const auto& f : options.filters) {
        QStringList patterns;
        for (const auto& e : f.extensions) patterns << QStringLiteral("*.") + q(e);
        filters << q(f.name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
    }
    return filters.join(QStringLiteral(";;"));
}

DesktopResult<std::vector<std::filesystem::path>> QtDesktop::open_file_dialog(std::string_view label,
                                                                               const FileDialogOptions& options) {
    return run_on_main<DesktopResult<std::vector<std::filesystem::path>>>(
        [this, label = std::string(label), options]() -> DesktopResult<std::vector<std::filesystem::path>> {
            QWidget* parent = widget_of(label);
            const QString start = options.default_path ? q(*options.default_path) : QString();
            QStringList chosen;
            if (options.directory) {
                // Qt's own dialog lets several folders be chosen at once.
                QFileDialog dialog(parent, q(options.title), start);
                dialog.setFileMode(QFileDialog::Directory);
                dialog.setOption(QFileDialog::ShowDirsOnly, true);
                if (options.multiple) dialog.setOption(QFileDialog::DontUseNativeDialog, true);
                if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
                if (!options.multiple && chosen.size() > 1) chosen = chosen.mid(0, 1);
            } else if (options.multiple) {
                chosen = QFileDialog::getOpenFileNames(parent, q(options.title), start, dialog_filter(options));
            } else {
                const QString one = QFileDialog::getOpenFileName(parent, q(options.title), start, dialog_filter(options));
                if (!one.isEmpty()) chosen << one;
            }
            std::vector<std::filesystem::path> out;
            for (const auto& c : chosen) out.emplace_back(c.toStdString());
            return out;
        });
}

DesktopResult<std::optional<std::filesystem::path>> QtDesktop::save_file_dialog(std::string_view label,
                                                                                 const FileDialogOptions& options) {
    return run_on_main<DesktopResult<std::optional<std::filesystem::path>>>(
        [this, label = std::string(label), options]() -> DesktopResult<std::optional<std::filesystem::path>> {
            const QString chosen = QFileDialog::getSaveFileName(widget_of(label), q(options.title),
                                                                options.default_path ? q(*options.default_path) : QString(),
                                                                dialog_filter(options));
            if (chosen.isEmpty()) return std::optional<std::filesystem::path>();
            return std::optional(std::filesystem::path(chosen.toStdString()));
        });
}

DesktopResult<std::vector<std::string>> QtDesktop::read_clipboard_files() {
    return run_on_main<DesktopResult<std::vector<std::string>>>([]() -> DesktopResult<std::vector<std::string>> {
        std::vector<std::string> files;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasUrls()) return files;
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) files.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        }
        return files;
    });
}

DesktopStatus QtDesktop::start_window_dragging(std::string_view label) {
    return run_on_main<DesktopStatus>([this, label = std::string(label)]() -> DesktopStatus {
        QWidget* w = widget_of(label);
        if (w == nullptr || w->windowHandle() == nullptr) return desktop_error("The window " + label + " no longer exists");
        if (!w->windowHandle()->startSystemMove()) return desktop_error("This window system does not let the page move the window");
        return {};
    });
}

DesktopStatus QtDesktop::start_window_resize_dragging(std::string_view label, std::string_view direction) {
    Qt::Edges edges;
    const std::string d(direction);
    if (d.find("North") != std::string::npos) edges |= Qt::TopEdge;
    if (d.find("South") != std::string::npos) edges |= Qt::BottomEdge;
    if (d.find("East") != std::string::npos) edges |= Qt::RightEdge;
    if (d.find("West") != std::string::npos) edges |= Qt::LeftEdge;
    if (edges == Qt::Edges()) return desktop_error("unknown resize direction " + d);
    return run_on_main<DesktopStatus>([this, label = std::string(label), edges]() -> DesktopStatus {
        QWidget* w = widget_of(label);
        if (w == nullptr || w->windowHandle() == nullptr) return desktop_error("The window " + label + " no longer exists");
        if (!w->windowHandle()->startSystemResize(edges)) return desktop_error("This window system does not let the page resize the window");
        return {};
    });
}

DesktopStatus QtDesktop::restart_app() {
    restart_on_exit_ = true;
    exit(0);
    return {};
}

DesktopStatus QtDesktop::emit_all(std::string_view event, const Json& payload) {
    std::vector<std::shared_ptr<QtWindow>> windows;
    {
        std::lock_guard lock(windows_mu_);
        for (const auto& [label, w] : windows_) windows.push_back(w);
    }
    for (const auto& w : windows) w->emit(event, payload);
    return {};
}

DesktopResult<std::vector<Monitor>> QtDesktop::available_monitors() {
    return run_on_main<DesktopResult<std::vector<Monitor>>>([]() -> DesktopResult<std::vector<Monitor>> {
        std::vector<Monitor> monitors;
        for (const QScreen* screen : QGuiApplication::screens()) monitors.push_back(monitor_of(*screen));
        return monitors;
    });
}

DesktopResult<std::optional<Monitor>> QtDesktop::primary_monitor() {
    return run_on_main<DesktopResult<std::optional<Monitor>>>([]() -> DesktopResult<std::optional<Monitor>> {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().contains(QPoint(0, 0))) return std::optional(monitor_of(*screen));
        }
        return std::optional<Monitor>();
    });
}

DesktopResult<PhysicalPosition> QtDesktop::cursor_position() {
    return run_on_main<DesktopResult<PhysicalPosition>>([]() -> DesktopResult<PhysicalPosition> {
        const QPoint p = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(p);
        const double dpr = screen ? screen->devicePixelRatio() : 1.0;
        return PhysicalPosition{int(p.x() * dpr), int(p.y() * dpr)};
    });
}

void QtDesktop::rebuild_tray_menu(Tray& tray) {
    tray.menu = std::make_unique<QMenu>();
    for (const auto& item : tray.config.menu) {
        if (item.separator) {
            tray.menu->addSeparator();
            continue;
        }
        QAction* action = tray.menu->addAction(q(item.label));
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, [this, id = item.id, handler = tray.config.on_menu] {
            guarded("tray menu", [&] {
                if (handler) handler(*this, id);
            });
        });
    }
    tray.icon->setContextMenu(tray.menu.get());
}

DesktopStatus QtDesktop::create_tray_icon(TrayIconConfig config) {
    if (!has_icon_) return desktop_error("The application has no default window icon for the tray");
    return run_on_main<DesktopStatus>([this, config = std::move(config)]() mutable -> DesktopStatus {
        auto tray = std::make_unique<Tray>();
        tray->config = std::move(config);
        tray->icon = std::make_unique<QSystemTrayIcon>(icon_);
        tray->icon->setToolTip(q(tray->config.tooltip));
        rebuild_tray_menu(*tray);
        QObject::connect(tray->icon.get(), &QSystemTrayIcon::activated,
                         [this, handler = tray->config.on_icon](QSystemTrayIcon::ActivationReason reason) {
                             guarded("tray icon", [&] {
                             if (!handler) return;
                             TrayIconEvent event;
                             event.kind = reason == QSystemTrayIcon::DoubleClick ? TrayIconEvent::Kind::DoubleClick
                                                                                 : TrayIconEvent::Kind::Click;
                             event.button = reason == QSystemTrayIcon::Context ? MouseButton::Right
                                            : reason == QSystemTrayIcon::MiddleClick ? MouseButton::Middle
                                                                                     : MouseButton::Left;
                             const QPoint p = QCursor::pos();
                             event.position = PhysicalPosition{p.x(), p.y()};
                             handler(*this, event);
                             });
                         });
        tray->icon->show();
        trays_[tray->config.id] = std::move(tray);
        return {};
    });
}

DesktopStatus QtDesktop::set_tray_menu(std::string_view tray_id, Menu menu) {
    return run_on_main<DesktopStatus>([this, id = std::string(tray_id), menu = std::move(menu)]() mutable -> DesktopStatus {
        const auto it = trays_.find(id);
        if (it == trays_.end()) return desktop_error("no tray icon with the id " + id);
        it->second->config.menu = std::move(menu);
        rebuild_tray_menu(*it->second);
        return {};
    });
}

bool QtDesktop::has_tray_icon(std::string_view tray_id) {
    return run_on_main<DesktopResult<bool>>([this, id = std::string(tray_id)]() -> DesktopResult<bool> {
               return trays_.find(id) != trays_.end();
           })
        .value_or(false);
}

DesktopStatus QtDesktop::notify(std::string_view title, std::string_view body) {
    return run_on_main<DesktopStatus>([this, title = q(title), body = q(body)]() -> DesktopStatus {
        for (auto& [id, tray] : trays_) {
            if (tray->icon->isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
                tray->icon->showMessage(title, body, icon_);
                return {};
            }
        }
        QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                                     QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
        if (!notifications.isValid()) return desktop_error("Desktop notifications are not available");
        const auto reply = notifications.call(QStringLiteral("Notify"), QApplication::applicationName(), 0u, QString(),
                                              title, body, QStringList(), QVariantMap(), -1);
        if (reply.type() == QDBusMessage::ErrorMessage) return desktop_error(reply.errorMessage().toStdString());
        return {};
    });
}

std::filesystem::path QtDesktop::autostart_file() const {
    std::filesystem::path config_home;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config_home = xdg;
    else config_home = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".config";
    return config_home / "autostart" / (context_.manifest.identifier + ".desktop");
}

// One argument of a desktop entry's Exec line, quoted by that format's rules.
static std::string exec_quoted(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

DesktopStatus QtDesktop::set_autostart(bool enabled) {
    const auto file = autostart_file();
    std::error_code ec;
    if (!enabled) {
        std::filesystem::remove(file, ec);
        if (ec) return desktop_error("could not remove " + file.string() + ": " + ec.message());
        return {};
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string exec = exec_quoted(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    for (const auto& a : config_.autostart_args) exec += " " + exec_quoted(a);
    std::ofstream out(file, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << context_.manifest.product_name << "\nExec=" << exec
        << "\nX-GNOME-Autostart-enabled=true\n";
    if (!out) return desktop_error("could not write " + file.string());
    return {};
}

DesktopResult<bool> QtDesktop::autostart_enabled() { return std::filesystem::exists(autostart_file()); }

DesktopStatus QtDesktop::open_path(const std::filesystem::path& path) {
    return run_on_main<DesktopStatus>([path]() -> DesktopStatus {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(q(path.string())))) {
            return desktop_error("could not open " + path.string());
        }
        return {};
    });
}

DesktopStatus QtDesktop::open_url(std::string_view url) {
    return run_on_main<DesktopStatus>([url = std::string(url)]() -> DesktopStatus {
        const QUrl parsed(q(url), QUrl::StrictMode);
        if (!parsed.isValid()) return desktop_error("not a valid address: " + url);
        if (!QDesktopServices::openUrl(parsed)) return desktop_error("could not open " + url);
        return {};
    });
}

DesktopResult<std::string> QtDesktop::read_clipboard_text() {
    return run_on_main<DesktopResult<std::string>>(
        []() -> DesktopResult<std::string> { return QGuiApplication::clipboard()->text().toStdString(); });
}

DesktopStatus QtDesktop::write_clipboard_text(std::string_view text) {
    return run_on_main<DesktopStatus>([text = q(text)]() -> DesktopStatus {
        QGuiApplication::clipboard()->setText(text);
        return {};
    });
}

tl::expected<std::vector<Monitor>, std::string> QtScreenCapture::enumerate_monitors() {
    auto monitors = desktop_.available_monitors();
    if (!monitors) return tl::unexpected(monitors.error().message);
    return *monitors;
}

// Where a top-level widget stands among the application's own: Qt keeps no stacking order of its
// windows, so the ones the window system keeps in front (pop-ups and tooltips, then windows that stay
// on top) come after the active window, which comes after the others.
int stacking_rank(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) return 3;
    if (widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return 2;
    if (widget.isActiveWindow()) return 1;
    return 0;
}

tl::expected<std::vector<WindowImage>, std::string> QtScreenCapture::capture_own_windows() {
    auto shots = desktop_.run_on_main<DesktopResult<std::vector<WindowImage>>>(
        []() -> DesktopResult<std::vector<WindowImage>> {
            std::vector<QWidget*> shown;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && !widget->isMinimized() && widget->windowType() != Qt::Desktop)
                    shown.push_back(widget);
            std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
                return stacking_rank(*a) < stacking_rank(*b);
            });
            std::vector<WindowImage> out;
            for (QWidget* widget : shown) {
                // The widget renders itself into the picture: nothing that lies over it or under it on the
                // screen can get in.
                const QImage grabbed = widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
                if (grabbed.isNull() || grabbed.width() <= 0 || grabbed.height() <= 0) continue;
                const double dpr = widget->devicePixelRatioF();
                const QPoint at = widget->geometry().topLeft();
                WindowImage shot{
                    PhysicalPosition{int(at.x() * dpr), int(at.y() * dpr)},
                    RgbaImage{std::uint32_t(grabbed.width()), std::uint32_t(grabbed.height()), {}}};
                shot.image.pixels.resize(std::size_t(shot.image.width) * shot.image.height * 4);
                for (int y = 0; y < grabbed.height(); ++y)
                    std::memcpy(shot.image.pixels.data() + std::size_t(y) * shot.image.width * 4,
                                grabbed.constScanLine(y), std::size_t(shot.image.width) * 4);
                out.push_back(std::move(shot));
            }
            return out;
        });
    if (!shots) return tl::unexpected(shots.error().message);
    return std::move(*shots);
}

}  // namespace

DesktopResult<std::vector<std::uint8_t>> grab_window_png(Desktop& desktop, std::string_view label) {
    auto* qt_desktop = dynamic_cast<QtDesktop*>(&desktop);
    if (qt_desktop == nullptr) return desktop_error("not a Qt desktop");
    auto window = std::dynamic_pointer_cast<QtWindow>(desktop.window(label));
    if (!window) return desktop_error("no window with the label " + std::string(label));
    return qt_desktop->run_on_main<DesktopResult<std::vector<std::uint8_t>>>(
        [window]() -> DesktopResult<std::vector<std::uint8_t>> {
            if (!window->widget) return desktop_error("The window " + window->label() + " no longer exists");
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!window->widget->grab().save(&buffer, "PNG")) return desktop_error("The window could not be grabbed");
            return std::vector<std::uint8_t>(png.begin(), png.end());
        });
}

std::unique_ptr<Desktop> make_qt_desktop(manifest::ApplicationContext context) {
    return std::make_unique<QtDesktop>(std::move(context));
}

}  // namespace lumenook_desktop_lib::platform::qt

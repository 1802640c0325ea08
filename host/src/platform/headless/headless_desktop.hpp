#pragma once
// The headless desktop: no screen, no web views. Windows are records; every request to them, every
// event sent to a page, every notification, opener call and tray change is recorded. A test (or the
// headless program's control channel) calls commands as a window's page would, sends close requests,
// tray clicks and second launches, and asks for exit as the tray's quit entry does.
//
// `run` runs the event loop on the calling thread; tests start it on a thread of their own, which then
// plays the main thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <common/clock.hpp>

#include "manifest/permissions.hpp"
#include "platform/desktop.hpp"
#include "platform/headless/instance.hpp"
#include "platform/plugins/page_plugins.hpp"
#include "platform/autostart.hpp"
#include "platform/screen_capture.hpp"
#include "platform/system_tray.hpp"

namespace lumenook_desktop_lib::platform::headless {

struct HeadlessOptions {
    // Default: default_app_data_dir(identifier) when the application runs.
    std::optional<std::filesystem::path> data_dir;
    // The system's monitor order; the first holds (0, 0).
    std::vector<Monitor> monitors{Monitor{"HEADLESS-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0}};
    bool has_default_window_icon = true;
    // Windows here have no pages: nothing announces a mount unless a test, playing the pages, says it
    // will (and then calls `webview_mounted` itself).
    bool pages_report_mount = false;
    PhysicalPosition cursor{960, 540};
    // Take part in the single-instance check when the application asks for it (the program does). A
    // second start hands its arguments over to the instance named after the data folder
    // (platform/headless/instance.hpp). Off by default so that in-process tests run side by side.
    bool single_instance = false;
    // Times the hand-off of a second start. Default: the real clock.
    std::shared_ptr<lumenook::common::Clock> clock = nullptr;
    // The pages' plugin calls: checked against `permissions`, carried out by `plugins`. Without them
    // every plugin call answers "not found".
    std::optional<manifest::PermissionTable> permissions{};
    std::shared_ptr<plugins::PagePlugins> plugins{};
    // The system's tray, notifications and monitors (Windows' notification area). With one, tray icons
    // and notifications are shown by it as well as recorded, the user's choices and clicks reach the
    // tray's handlers as click_tray_menu and tray_icon_event do, its icons are removed when the run
    // ends, and monitors are its own (`monitors` and set_monitors are then for windows only). Without
    // one, everything is a record.
    std::shared_ptr<SystemTray> system_tray{};
    // The system's start at sign-in (the Run key on Windows): with one, set_autostart writes it and
    // autostart_enabled reads it; without one both are the desktop's own record.
    std::shared_ptr<SystemAutostart> autostart{};
    // The system's screen (the monitors and this process's own windows on Windows): with one,
    // screen_capture() is it; without one the monitors are `monitors` and each shown window's picture
    // is generated.
    std::shared_ptr<ScreenCapture> screen_capture{};
};

// The name of the instance whose data folder is `data_dir`: its abstract local socket here, its mutex
// and pipe on Windows.
std::string instance_socket_name(const std::filesystem::path& data_dir);

// One recorded request or event, in the order they happened.
struct WindowCall {
    std::string op;       // "show", "hide", "set_focus", "set_size", "emit", ...
    Json detail = nullptr;  // the request's values ({"event", "payload"} for "emit")
};

struct EmittedEvent {
    std::string window;  // the receiving window's label
    std::string event;
    Json payload;
};

struct InvokeAnswer {
    bool ok = false;  // resolved (true) or rejected (false)
    Json value;
};

struct TrayState {
    TrayIconConfig config;
    std::vector<Menu> menu_history;  // every menu installed, the first one included
};

class HeadlessDesktop;

// A headless window's visible state.
struct HeadlessWindowState {
    WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    PhysicalPosition position;
    PhysicalSize inner_size;
    std::optional<PhysicalSize> min_size;
    bool destroyed = false;
    std::string title;
    bool maximized = false;
};

class HeadlessDesktop final : public Desktop {
public:
    explicit HeadlessDesktop(HeadlessOptions options = {});
    ~HeadlessDesktop() override;

    // ---- Desktop ----
    tl::expected<int, RunFailure> run(AppConfig config, AppHooks hooks) override;
    void exit(int code) override;
    void post_to_main(std::function<void()> task) override;
    bool on_main_thread() const override;

    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    DesktopResult<std::shared_ptr<Window>> build_window(const WindowConfig& config) override;
    DesktopStatus emit_all(std::string_view event, const Json& payload) override;
    bool pages_report_mount() const override { return options_.pages_report_mount; }

    DesktopResult<std::vector<Monitor>> available_monitors() override;
    DesktopResult<std::optional<Monitor>> primary_monitor() override;
    DesktopResult<PhysicalPosition> cursor_position() override;

    bool has_default_window_icon() const override;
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
    ScreenCapture& screen_capture() override;
    std::filesystem::path app_data_dir() const override;

    // ---- page plugins: scripted answers, every request recorded ----
    DesktopResult<std::vector<std::filesystem::path>> open_file_dialog(std::string_view label,
                                                                       const FileDialogOptions& options) override;
    DesktopResult<std::optional<std::filesystem::path>> save_file_dialog(std::string_view label,
                                                                         const FileDialogOptions& options) override;
    DesktopResult<std::vector<std::string>> read_clipboard_files() override;
    DesktopStatus start_window_dragging(std::string_view label) override;
    DesktopStatus start_window_resize_dragging(std::string_view label, std::string_view direction) override;
    DesktopStatus restart_app() override;

    // ---- driving it (any thread) ----

    // Waits (real time, bounded) until the setup hook has returned; false on time-out or when the run
    // ended first.
    bool wait_until_running(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // A call from the page of window `label`, as the page's bridge makes it.
    std::future<InvokeAnswer> invoke(std::string label, std::string command, Json args = Json::object());
    // The user asks to close the window (title-bar button); the window-event handler may cancel it.
    void request_close(std::string label);
    // A second start of the program with these arguments and working folder.
    void second_launch(std::vector<std::string> args, std::string cwd);
    // The user chooses a tray menu entry / acts on the tray icon.
    void click_tray_menu(std::string item_id);
    void tray_icon_event(TrayIconEvent event);
    // Runs `f` on the main thread and waits for it; lets a test observe state between events.
    void sync();

    // The next file dialogs answer these (each answer used once; none left: cancelled).
    void script_open_dialog(std::vector<std::filesystem::path> chosen);
    void script_save_dialog(std::optional<std::filesystem::path> chosen);
    void set_clipboard_files(std::vector<std::string> files);

    // ---- what happened ----
    // Dialog, drag and restart requests in order: {"op", "window", ...}.
    std::vector<Json> plugin_requests() const;
    int restart_count() const;
    std::vector<WindowCall> window_calls(std::string_view label) const;
    std::optional<HeadlessWindowState> window_state(std::string_view label) const;
    std::vector<EmittedEvent> events() const;
    std::vector<EmittedEvent> events_for(std::string_view label) const;
    std::vector<std::pair<std::string, std::string>> notifications() const;
    std::vector<std::string> opened() const;  // paths and addresses, in order
    std::optional<TrayState> tray(std::string_view tray_id) const;
    bool autostart() const;
    std::optional<int> exit_code() const;  // set once exit was asked for

    // ---- faults ----
    // The next request `op` ("show", "hide", "set_focus", "is_visible", ...) on window `label` fails
    // with `message`.
    void fail_next_window_op(std::string label, std::string op, std::string message);
    void fail_next_build(std::string label, std::string message);
    // The monitors windows are placed on, and available_monitors' answer when there is no system tray.
    void set_monitors(std::vector<Monitor> monitors);
    void fail_monitor_enumeration(std::optional<std::string> message);
    void fail_capture(std::optional<std::string> message);

private:
    class HeadlessWindow;
    class HeadlessResponder;
    class HeadlessCapture;
    class TrayEventGate;
    friend class HeadlessWindow;
    friend class HeadlessCapture;

    std::optional<std::string> take_fault(const std::string& label, const std::string& op);
    DesktopResult<std::shared_ptr<Window>> build_window_locked(const WindowConfig& config);
    void close_window_on_main(const std::string& label);
    void stop_loop();
    // Becomes the instance (true) or hands the arguments to the running one (false).
    bool claim_instance();
    void release_instance();
    // The user chose a menu entry of / acted on the icon `tray_id` (none: any icon's).
    void choose_tray_item(std::optional<std::string> tray_id, std::string item_id);
    void deliver_tray_icon_event(std::optional<std::string> tray_id, TrayIconEvent event);
    // Shows the icon in the system tray, or gives the one shown under its id this tooltip and menu.
    DesktopStatus show_in_system_tray(const TrayIconConfig& config);
    void remove_system_icons();

    HeadlessOptions options_;
    AppHooks hooks_;
    AppConfig config_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool loop_running_ = false;
    bool loop_done_ = false;
    bool setup_done_ = false;
    bool exit_requested_ = false;
    std::optional<int> exit_code_;
    std::thread::id main_thread_;

    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
    std::map<std::string, std::vector<WindowCall>, std::less<>> calls_;
    std::vector<EmittedEvent> events_;
    std::vector<std::pair<std::string, std::string>> notifications_;
    std::vector<std::string> opened_;
    std::map<std::string, TrayState, std::less<>> trays_;
    std::map<std::string, std::string> faults_;  // label + '\n' + op
    std::optional<std::string> monitor_fault_;
    std::optional<std::string> capture_fault_;
    std::string clipboard_;
    std::deque<std::vector<std::filesystem::path>> open_answers_;
    std::deque<std::optional<std::filesystem::path>> save_answers_;
    std::vector<std::string> clipboard_files_;
    std::vector<Json> plugin_requests_;
    int restarts_ = 0;
    bool autostart_ = false;
    std::unique_ptr<HeadlessCapture> capture_;
    std::unique_ptr<InstanceServer> instance_;  // while this desktop owns the instance
    std::shared_ptr<TrayEventGate> tray_gate_;  // carries the system tray's events here while we live
    std::vector<std::string> system_icons_;     // the icons the system tray shows for us
};

}  // namespace lumenook_desktop_lib::platform::headless

#pragma once
// The desktop framework seam: everything the host asks of the windowing shell. Windows are found by
// label and receive events; window, tray, notification, opener, clipboard, monitor, start-at-sign-in
// and single-instance facilities are requests to the framework; settings-store files are JSON files in
// the host's data folder. Backends: platform/headless/ (records every call; tests drive it as a window
// would) and platform/qt/ (real windows and web views).
//
// Threading: the framework owns the main thread, which runs `Desktop::run`'s event loop, the setup
// hook, the invoke handler, window, tray and menu handlers and the run-event callback. Every other
// member may be called from any thread: window requests and getters made off the main thread are
// carried to it and waited for by the backend.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

// Payloads, arguments and answers keep their members in the order they were written.
using Json = nlohmann::ordered_json;

// The framework's own description of a failure (shown to the user or logged as it is).
struct DesktopError {
    std::string message;
};
template <class T>
using DesktopResult = tl::expected<T, DesktopError>;
using DesktopStatus = tl::expected<void, DesktopError>;

inline tl::unexpected<DesktopError> desktop_error(std::string message) {
    return tl::unexpected(DesktopError{std::move(message)});
}

// ---- geometry ---------------------------------------------------------------------------------

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
using Size = std::variant<LogicalSize, PhysicalSize>;
using Position = std::variant<LogicalPosition, PhysicalPosition>;

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct Monitor {
    std::optional<std::string> name;  // the system's device name
    PhysicalRect rect;                // the full rectangle in physical pixels
    PhysicalRect work_area;           // without task bars
    double scale_factor = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// ---- windows ----------------------------------------------------------------------------------

// How a host window is built. Every host window loads the application page; the page picks its view by
// the window's label.
struct WindowConfig {
    std::string label;
    std::string url = "index.html";
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<Position> position;  // none: the framework's choice
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    // Sends a named event with a JSON payload to this window's page only.
    virtual DesktopStatus emit(std::string_view event, const Json& payload) = 0;

    // Requests.
    virtual DesktopStatus show() = 0;
    virtual DesktopStatus hide() = 0;
    virtual DesktopStatus close() = 0;  // a close request: the window-event handler may cancel it
    virtual DesktopStatus set_focus() = 0;
    virtual DesktopStatus minimize() = 0;
    virtual DesktopStatus unminimize() = 0;
    // Top-most without activating, moving or resizing the window.
    virtual DesktopStatus set_always_on_top(bool on) = 0;
    virtual DesktopStatus set_size(Size size) = 0;  // inner size
    virtual DesktopStatus set_min_size(std::optional<Size> size) = 0;
    virtual DesktopStatus set_position(Position position) = 0;  // outer position
    virtual DesktopStatus set_resizable(bool on) = 0;

    // Getters.
    virtual DesktopResult<bool> is_visible() const = 0;
    virtual DesktopResult<bool> is_minimized() const = 0;
    virtual DesktopResult<bool> is_focused() const = 0;
    virtual DesktopResult<PhysicalPosition> outer_position() const = 0;
    virtual DesktopResult<PhysicalSize> outer_size() const = 0;
    virtual DesktopResult<PhysicalSize> inner_size() const = 0;
    virtual DesktopResult<double> scale_factor() const = 0;
    virtual DesktopResult<std::optional<Monitor>> current_monitor() const = 0;
    // The system's window handle (HWND on Windows, the X11 window id here; 0 when there is none).
    virtual DesktopResult<std::int64_t> native_handle() const = 0;

    // ---- the title, maximising, and keeping the run overlay on top ----
    virtual DesktopStatus set_title(std::string_view title) = 0;
    virtual DesktopStatus maximize() = 0;
    virtual DesktopStatus unmaximize() = 0;
    virtual DesktopResult<bool> is_maximized() const = 0;
    // Puts the window back at the top of the always-on-top band without activating, showing, moving
    // or resizing it (Windows: SetWindowPos with HWND_TOPMOST, SWP_NOACTIVATE, SWP_NOMOVE, SWP_NOSIZE).
    // A hidden window stays hidden.
    virtual DesktopStatus stay_topmost_without_activating() = 0;
    // Shows the window without taking the focus from the window that has it (Windows: ShowWindow with
    // SW_SHOWNOACTIVATE). A shown window stays where it is in the z-order.
    virtual DesktopStatus show_without_activating() = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, ScaleFactorChanged };

// A window event as the window-event handler sees it. Only a close request can be cancelled.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::CloseRequested;
    std::optional<PhysicalPosition> position;  // Moved
    std::optional<PhysicalSize> size;          // Resized
    std::optional<double> scale_factor;        // ScaleFactorChanged

    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    bool close_prevented_ = false;
};

// ---- tray -------------------------------------------------------------------------------------

struct MenuItem {
    std::string id;  // empty for a separator
    std::string label;
    bool enabled = true;
    bool separator = false;

    static MenuItem item(std::string id, std::string label, bool enabled = true) {
        return MenuItem{std::move(id), std::move(label), enabled, false};
    }
    static MenuItem make_separator() { return MenuItem{{}, {}, false, true}; }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
using Menu = std::vector<MenuItem>;

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
    PhysicalPosition position;
};

class Desktop;

using MenuHandler = std::function<void(Desktop&, std::string_view item_id)>;
using TrayIconHandler = std::function<void(Desktop&, const TrayIconEvent&)>;

struct TrayIconConfig {
    std::string id;  // the icon is found again by this identifier
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    MenuHandler on_menu;
    TrayIconHandler on_icon;
};

// ---- commands from pages -----------------------------------------------------------------------

// The answer channel of one command call: completed exactly once; later completions are ignored.
class InvokeResponder {
public:
    virtual ~InvokeResponder() = default;
    void resolve(Json value);
    void reject(Json error);
    bool answered() const;

protected:
    // Delivers the answer to the calling window only.
    virtual void deliver(bool ok, Json value) = 0;

private:
    mutable std::mutex mu_;
    bool answered_ = false;
};

struct InvokeRequest {
    std::string command;
    Json args = Json::object();  // camelCase keys
    std::string window_label;    // the calling window
    std::shared_ptr<InvokeResponder> responder;
};

// The framework's answer to a command no handler takes.
std::string command_not_found_message(std::string_view command);

// The JSON text a page receives for an answer, event payload or message. A binary value (what a
// document answer carries its content in, Json::binary) is written as an array of byte values 0 to 255,
// straight from the bytes, so a 30 MiB document never becomes a tree of 30 million numbers. Text that
// is not UTF-8 is replaced, as everywhere on the wire.
std::string json_wire_text(const Json& value);

// ---- the application ----------------------------------------------------------------------------

enum class RunEventKind { Ready, ExitRequested, Exit };
struct RunEvent {
    RunEventKind kind = RunEventKind::Exit;
    int exit_code = 0;
};

// A page's GET of the application origin under "/host/": content the host serves its own pages (a
// document's bytes) instead of sending it over the bridge as a JSON array of numbers. The query comes
// decoded, in its order.
struct PageFetch {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
};
struct PageFetchAnswer {
    enum class Status { Ok, NotFound };
    Status status = Status::NotFound;
    std::string mime_type;  // Ok only
    std::vector<std::uint8_t> body;
};

// What the host registers with the framework before the event loop starts.
struct AppHooks {
    // Once, on the main thread, when the loop is ready (after the manifest's windows exist). An error
    // text ends the application before any other event.
    std::function<tl::expected<void, std::string>(Desktop&)> setup;
    // Every command call, on the main thread; returns false when no command of that name exists.
    std::function<bool(Desktop&, InvokeRequest&)> invoke;
    std::function<void(Desktop&, Window&, WindowEvent&)> window_event;
    // In the running instance when the program is started again: the second start's arguments (its
    // program name first) and working folder.
    std::function<void(Desktop&, std::vector<std::string> args, std::string cwd)> second_instance;
    // Every application event after the framework's own handling.
    std::function<void(Desktop&, const RunEvent&)> run_event;
    // A page's fetch under "/host/" (see PageFetch); `respond` may be called later and from any thread.
    std::function<void(PageFetch, std::function<void(PageFetchAnswer)> respond)> fetch;
};

// The facilities ("plugins") and the application definition the framework is built with.
struct AppConfig {
    std::string identifier;              // also names the data folder
    std::vector<WindowConfig> windows;   // built when the loop starts, before the setup hook
    std::vector<std::string> args;       // the program's arguments, program name first
    bool single_instance = true;
    std::vector<std::string> autostart_args;  // start at sign-in launches with these
    // The back end the host signs in at, handed to every page (the host object's `backendBaseUrl`)
    // so that the web application's own calls reach the same one; empty: the pages keep their own.
    std::string backend_base_url;
};

// Why `run` could not run the application.
struct RunFailure {
    enum class Stage { Build, Setup };
    Stage stage = Stage::Build;
    std::string message;
};

class SettingsStore;
class ScreenCapture;

// ---- page plugins: what the framework's dialog, clipboard, window and process plugins ask of it ----

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    bool directory = false;  // choose folders instead of files
    bool multiple = false;
    std::string title;
    std::optional<std::string> default_path;  // a folder, or (save) a file name
    std::vector<FileDialogFilter> filters;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Builds the application and runs its event loop on the calling thread (the main thread) until
    // an exit request has been handled. Answers the exit code asked for. A second start of the program
    // hands its arguments to the running instance and answers 0 without running the setup hook.
    virtual tl::expected<int, RunFailure> run(AppConfig config, AppHooks hooks) = 0;

    // Asks the event loop to exit with `code`; the exit event follows on the main thread.
    virtual void exit(int code) = 0;
    // Runs `task` on the main thread, after what is already queued there.
    virtual void post_to_main(std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;

    // Windows.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;  // null when there is none
    virtual std::vector<std::string> window_labels() = 0;
    virtual DesktopResult<std::shared_ptr<Window>> build_window(const WindowConfig& config) = 0;
    // Sends an event to every window.
    virtual DesktopStatus emit_all(std::string_view event, const Json& payload) = 0;
    // Whether the windows run their pages, each of which announces its mount (`webview_mounted`).
    virtual bool pages_report_mount() const = 0;

    // Monitors and the pointer.
    virtual DesktopResult<std::vector<Monitor>> available_monitors() = 0;
    // The monitor that holds screen point (0, 0), or none.
    virtual DesktopResult<std::optional<Monitor>> primary_monitor() = 0;
    virtual DesktopResult<PhysicalPosition> cursor_position() = 0;

    // Tray. `create_tray_icon` uses the application's default window icon and fails without one.
    virtual bool has_default_window_icon() const = 0;
    virtual DesktopStatus create_tray_icon(TrayIconConfig config) = 0;
    virtual DesktopStatus set_tray_menu(std::string_view tray_id, Menu menu) = 0;
    virtual bool has_tray_icon(std::string_view tray_id) = 0;

    // Desktop notifications.
    virtual DesktopStatus notify(std::string_view title, std::string_view body) = 0;

    // Start at sign-in (launched with AppConfig::autostart_args).
    virtual DesktopStatus set_autostart(bool enabled) = 0;
    virtual DesktopResult<bool> autostart_enabled() = 0;

    // The system's opener: a folder or file with its default program, an address in the browser.
    virtual DesktopStatus open_path(const std::filesystem::path& path) = 0;
    virtual DesktopStatus open_url(std::string_view url) = 0;

    // Clipboard text.
    virtual DesktopResult<std::string> read_clipboard_text() = 0;
    virtual DesktopStatus write_clipboard_text(std::string_view text) = 0;

    // Screen capture for the host's screenshot command.
    virtual ScreenCapture& screen_capture() = 0;

    // The host's data folder; settings-store files live here.
    virtual std::filesystem::path app_data_dir() const = 0;

    // ---- page plugins (dialogs, clipboard file list, window dragging, restart) ----
    // Each is asked on behalf of the window `label`'s page. The defaults say the backend has none.
    // The chosen paths; empty when the user cancelled.
    virtual DesktopResult<std::vector<std::filesystem::path>> open_file_dialog(std::string_view label,
                                                                               const FileDialogOptions& options);
    // The chosen path; none when the user cancelled.
    virtual DesktopResult<std::optional<std::filesystem::path>> save_file_dialog(std::string_view label,
                                                                                 const FileDialogOptions& options);
    // The files on the clipboard, as the system lists them (paths or file:// addresses).
    virtual DesktopResult<std::vector<std::string>> read_clipboard_files();
    // The user moves (or resizes from an edge: "North", "SouthEast", ...) the window with the pointer.
    virtual DesktopStatus start_window_dragging(std::string_view label);
    virtual DesktopStatus start_window_resize_dragging(std::string_view label, std::string_view direction);
    // Ends the program and starts it again with the same arguments.
    virtual DesktopStatus restart_app();

    // A settings-store file in app_data_dir(), loaded on first open and shared by every later opener
    // of the same name. Fails when an existing file cannot be read or is not a JSON object.
    DesktopResult<std::shared_ptr<SettingsStore>> open_store(std::string_view file_name);

private:
    std::mutex stores_mu_;
    std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>> stores_;
};

// The host's data folder for an application identifier: APPDATA, else XDG_DATA_HOME, else
// ~/.local/share, joined with the identifier.
std::filesystem::path default_app_data_dir(std::string_view identifier);

}  // namespace lumenook_desktop_lib::platform

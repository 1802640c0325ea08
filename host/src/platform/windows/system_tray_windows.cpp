#include "platform/windows/system_tray_windows.hpp"

#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {
namespace windows {
namespace {

const logging::Logger log{"lumenook_desktop_lib::platform::windows"};

constexpr UINT kTrayCallback = WM_APP + 1;  // the notification area's report on one of our icons
constexpr UINT kRunJobs = WM_APP + 2;       // requests wait in the job queue
constexpr UINT kStop = WM_APP + 3;
constexpr wchar_t kWindowClass[] = L"LumenookDesktopTray";
constexpr UINT kIconFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
constexpr double kBaseDpi = 96.0;

tl::unexpected<DesktopError> failed(std::string_view call, DWORD code) { return desktop_error(call_failed(call, code)); }

tl::unexpected<DesktopError> no_such_icon(std::string_view id) {
    return desktop_error(fmt::format("tray icon {} not found", id));
}

template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::string_view utf8) {
    const std::wstring wide = widen(utf8);
    const std::wstring_view fitted = fit_utf16_field(wide, N);
    std::copy(fitted.begin(), fitted.end(), field);
    field[fitted.size()] = L'\0';
}

// A menu shows '&' as the mark of the next letter's shortcut; an entry's label shows as written.
std::wstring menu_label(std::string_view label) {
    std::wstring out;
    for (const wchar_t c : widen(label)) {
        out += c;
        if (c == L'&') out += L'&';
    }
    return out;
}

std::optional<TrayIconEvent> icon_event_of(UINT mouse_message, POINT at) {
    using Kind = TrayIconEvent::Kind;
    struct Decoded {
        UINT message;
        Kind kind;
        MouseButton button;
        MouseButtonState state;
    };
    // A double click is reported on its second press.
    static constexpr Decoded kClicks[] = {
        {WM_LBUTTONDOWN, Kind::Click, MouseButton::Left, MouseButtonState::Down},
        {WM_LBUTTONUP, Kind::Click, MouseButton::Left, MouseButtonState::Up},
        {WM_LBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Left, MouseButtonState::Down},
        {WM_RBUTTONDOWN, Kind::Click, MouseButton::Right, MouseButtonState::Down},
        {WM_RBUTTONUP, Kind::Click, MouseButton::Right, MouseButtonState::Up},
        {WM_RBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Right, MouseButtonState::Down},
        {WM_MBUTTONDOWN, Kind::Click, MouseButton::Middle, MouseButtonState::Down},
        {WM_MBUTTONUP, Kind::Click, MouseButton::Middle, MouseButtonState::Up},
        {WM_MBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Middle, MouseButtonState::Down},
    };
    for (const auto& click : kClicks) {
        if (click.message == mouse_message) return TrayIconEvent{click.kind, click.button, click.state, {at.x, at.y}};
    }
    return std::nullopt;
}

UINT track_popup_menu(HWND owner, HMENU menu, POINT at) {
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const auto chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    // Lets the next click on the icon open the menu again at once.
    PostMessageW(owner, WM_NULL, 0, 0);
    return chosen;
}

bool taskbar_running() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

// ---- the application's icon ----

struct AppIcon {
    HICON handle = nullptr;
    bool owned = false;  // loaded for us (else the system's shared one)
};

BOOL CALLBACK take_first_group(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto& group = *reinterpret_cast<std::optional<std::wstring>*>(found);
    group = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name);
    return FALSE;
}

// The executable's first icon group (the icon Explorer shows for it) at the small-icon size the
// notification area uses; the system's application icon when the executable has none.
AppIcon load_app_icon() {
    const HMODULE exe = GetModuleHandleW(nullptr);
    std::optional<std::wstring> group;
    EnumResourceNamesW(exe, RT_GROUP_ICON, take_first_group, reinterpret_cast<LONG_PTR>(&group));
    if (group) {
        if (auto* icon = static_cast<HICON>(LoadImageW(exe, group->c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)))
            return {icon, true};
        log.warn("tray: the application's icon: {}", last_call_failed("LoadImageW"));
    }
    return {LoadIconW(nullptr, IDI_APPLICATION), false};
}

// ---- monitors ----

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

struct MonitorWalk {
    GetDpiForMonitorFn dpi_for = nullptr;
    std::vector<Monitor> monitors;
    std::optional<DesktopError> error;
};

PhysicalRect rect_of(const RECT& r) {
    return {{r.left, r.top},
            {static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
             static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))}};
}

BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
    auto& walk = *reinterpret_cast<MonitorWalk*>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(handle, &info)) {
        walk.error = DesktopError{call_failed("GetMonitorInfoW", GetLastError())};
        return FALSE;
    }
    Monitor monitor;
    monitor.name = narrow(info.szDevice);
    monitor.rect = rect_of(info.rcMonitor);
    monitor.work_area = rect_of(info.rcWork);
    if (walk.dpi_for) {
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        if (const HRESULT hr = walk.dpi_for(handle, kEffectiveDpi, &dpi_x, &dpi_y); FAILED(hr)) {
            walk.error = DesktopError{call_failed("GetDpiForMonitor", static_cast<DWORD>(hr))};
            return FALSE;
        }
        if (dpi_x > 0) monitor.scale_factor = dpi_x / kBaseDpi;  // a system that knows none answers 0
    }
    walk.monitors.push_back(std::move(monitor));
    return TRUE;
}

// ---- the tray ----

struct Icon {
    UINT uid = 0;  // what the notification area knows it by
    SystemTrayIcon config;
    SystemTrayEvents events;
    bool shown = false;  // else waiting for a taskbar
};

class NotificationAreaTray final : public WindowsSystemTray {
public:
    explicit NotificationAreaTray(WindowsTrayOptions options)
        : clock_(options.clock ? std::move(options.clock) : lumenook::common::real_clock()),
          track_menu_(options.track_menu ? std::move(options.track_menu) : MenuTracker(track_popup_menu)),
          budget_(options.answer_budget),
          // From the system folder only, so that no file of that name beside the program is loaded.
          shcore_(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (shcore_ != nullptr)
            dpi_for_ = reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore_, "GetDpiForMonitor")));
        thread_ = std::thread([this] { run(); });
    }

    ~NotificationAreaTray() override {
        {
            std::lock_guard lock(mu_);
            stop_requested_ = true;
            if (window_ != nullptr) PostMessageW(window_, kStop, 0, 0);
        }
        thread_.join();
        if (shcore_ != nullptr) FreeLibrary(shcore_);
    }

    DesktopStatus add_icon(const SystemTrayIcon& icon, SystemTrayEvents events) override {
        return on_thread<DesktopStatus>("add_icon", [this, icon, events = std::move(events)]() mutable {
            return add(std::move(icon), std::move(events));
        });
    }
    DesktopStatus update_icon(const SystemTrayIcon& icon) override {
        return on_thread<DesktopStatus>("update_icon", [this, icon]() mutable { return update(std::move(icon)); });
    }
    DesktopStatus remove_icon(std::string_view id) override {
        return on_thread<DesktopStatus>("remove_icon", [this, id = std::string(id)] { return remove(id); });
    }
    DesktopStatus notify(std::string_view title, std::string_view body) override {
        return on_thread<DesktopStatus>("notify", [this, title = std::string(title), body = std::string(body)]() mutable {
            return show_notification(std::move(title), std::move(body));
        });
    }
    DesktopResult<TrayIconAddress> icon_address(std::string_view id) override {
        return on_thread<DesktopResult<TrayIconAddress>>("icon_address", [this, id = std::string(id)]() -> DesktopResult<TrayIconAddress> {
            const Icon* icon = find(id);
            if (icon == nullptr) return no_such_icon(id);
            return TrayIconAddress{window_, icon->uid, kTrayCallback};
        });
    }

    // Any thread: the walk needs no window.
    DesktopResult<std::vector<Monitor>> monitors() override {
        MonitorWalk walk;
        walk.dpi_for = dpi_for_;
        if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&walk))) {
            if (walk.error) return tl::unexpected(std::move(*walk.error));
            return failed("EnumDisplayMonitors", GetLastError());
        }
        return std::move(walk.monitors);
    }

private:
    template <class T>
    struct Answer {
        std::optional<T> value;
        bool abandoned = false;  // the caller stopped waiting: a request not started yet is dropped
    };

    // Runs `work` on the tray's thread and waits for its answer, at most the budget. The work spends
    // none of the clock's time: a clock that moves by itself holds still until it has answered.
    template <class T, class Work>
    T on_thread(std::string_view what, Work work) {
        auto answer = std::make_shared<Answer<T>>();
        std::unique_lock lock(mu_);
        if (closed_) return desktop_error(*closed_);
        auto claim = std::make_shared<lumenook::common::ClockClaim>(clock_->claim_work());
        jobs_.push_back([this, answer, claim, work = std::move(work)]() mutable {
            claim->bind();
            {
                std::lock_guard started(mu_);
                if (answer->abandoned) return;
            }
            T result = work();
            {
                std::lock_guard done(mu_);
                answer->value = std::move(result);
                answered_.notify_all();
            }
            claim->release();
        });
        // Before the window exists, the thread runs the queue as soon as it has made it.
        if (window_ != nullptr && !PostMessageW(window_, kRunJobs, 0, 0)) {
            const DWORD code = GetLastError();
            jobs_.pop_back();
            return failed("PostMessageW", code);
        }
        clock_->wait_for(lock, answered_, budget_, [&] { return answer->value.has_value() || closed_.has_value(); });
        if (answer->value) return std::move(*answer->value);
        if (closed_) return desktop_error(*closed_);
        answer->abandoned = true;
        return desktop_error(fmt::format("tray: no answer to {} within {} ms", what, budget_.count()));
    }

    // ---- the tray's thread ----

    void run() {
        auto made = make_window();
        {
            std::lock_guard lock(mu_);
            if (!made) {
                closed_ = made.error().message;
                jobs_.clear();
                answered_.notify_all();
                release_app_icon();
                return;
            }
            window_ = *made;
            if (stop_requested_) PostQuitMessage(0);
        }
        run_jobs();
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        for (const auto& icon : icons_) {
            if (!icon.shown) continue;
            auto data = data_of(icon, 0);
            if (!Shell_NotifyIconW(NIM_DELETE, &data))
                log.warn("tray icon {}: {}", icon.config.id, last_call_failed("Shell_NotifyIconW(NIM_DELETE)"));
        }
        icons_.clear();
        if (!DestroyWindow(window_)) log.warn("tray: {}", last_call_failed("DestroyWindow"));
        {
            std::lock_guard lock(mu_);
            window_ = nullptr;
            closed_ = "the tray has shut down";
            jobs_.clear();
            answered_.notify_all();
        }
        release_app_icon();
    }

    tl::expected<HWND, DesktopError> make_window() {
        app_icon_ = load_app_icon();
        if (app_icon_.handle == nullptr) return failed("LoadIconW", GetLastError());
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&window_class)) {
            // Another tray of this process registered it.
            if (const DWORD code = GetLastError(); code != ERROR_CLASS_ALREADY_EXISTS) return failed("RegisterClassExW", code);
        }
        HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this);
        if (window == nullptr) return failed("CreateWindowExW", GetLastError());
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        if (taskbar_created_ == 0) {
            log.warn("tray: icons are not shown again after Explorer restarts: {}", last_call_failed("RegisterWindowMessageW"));
        } else if (!ChangeWindowMessageFilterEx(window, taskbar_created_, MSGFLT_ALLOW, nullptr)) {
            // Only matters when the program runs elevated, which filters the broadcast out.
            log.warn("tray: {}", last_call_failed("ChangeWindowMessageFilterEx"));
        }
        return window;
    }

    void release_app_icon() {
        if (app_icon_.owned) DestroyIcon(app_icon_.handle);
        app_icon_ = {};
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        if (auto* tray = reinterpret_cast<NotificationAreaTray*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            if (tray->handle(message, wparam, lparam)) return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // True for a message the tray answered.
    bool handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case kRunJobs:
                run_jobs();
                return true;
            case kStop:
                stopping_ = true;
                EndMenu();  // an open menu ends without a choice
                PostQuitMessage(0);
                return true;
            case kTrayCallback:
                on_callback(static_cast<UINT>(wparam), LOWORD(lparam));
                return true;
            default:
                break;
        }
        if (taskbar_created_ != 0 && message == taskbar_created_) {
            show_all_again();
            return true;
        }
        return false;
    }

    void run_jobs() {
        while (true) {
            std::function<void()> job;
            {
                std::lock_guard lock(mu_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    Icon* find(std::string_view id) {
        const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& icon) { return icon.config.id == id; });
        return it == icons_.end() ? nullptr : &*it;
    }
    Icon* find_uid(UINT uid) {
        const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& icon) { return icon.uid == uid; });
        return it == icons_.end() ? nullptr : &*it;
    }

    NOTIFYICONDATAW data_of(const Icon& icon, UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = icon.uid;
        data.uFlags = flags;
        data.uCallbackMessage = kTrayCallback;
        data.hIcon = app_icon_.handle;
        copy_field(data.szTip, icon.config.tooltip);
        return data;
    }

    DesktopStatus add(SystemTrayIcon config, SystemTrayEvents events) {
        if (find(config.id) != nullptr) return desktop_error(fmt::format("tray icon {} exists already", config.id));
        Icon icon{next_uid_++, std::move(config), std::move(events), false};
        auto data = data_of(icon, kIconFlags);
        if (Shell_NotifyIconW(NIM_ADD, &data)) {
            icon.shown = true;
        } else {
            const DWORD code = GetLastError();
            if (taskbar_running()) return failed("Shell_NotifyIconW(NIM_ADD)", code);
            log.info("tray icon {}: no taskbar yet; shown once it starts", icon.config.id);
        }
        icons_.push_back(std::move(icon));
        return {};
    }

    DesktopStatus update(SystemTrayIcon config) {
        Icon* icon = find(config.id);
        if (icon == nullptr) return no_such_icon(config.id);
        icon->config = std::move(config);
        if (!icon->shown) return {};  // shown like this once the taskbar is there
        auto data = data_of(*icon, kIconFlags);
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return failed("Shell_NotifyIconW(NIM_MODIFY)", GetLastError());
        return {};
    }

    DesktopStatus remove(std::string_view id) {
        const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& icon) { return icon.config.id == id; });
        if (it == icons_.end()) return no_such_icon(id);
        const Icon icon = std::move(*it);
        icons_.erase(it);
        if (!icon.shown) return {};
        auto data = data_of(icon, 0);
        if (!Shell_NotifyIconW(NIM_DELETE, &data)) return failed("Shell_NotifyIconW(NIM_DELETE)", GetLastError());
        return {};
    }

    DesktopStatus show_notification(std::string title, std::string body) {
        const auto it = std::find_if(icons_.begin(), icons_.end(), [](const Icon& icon) { return icon.shown; });
        if (it == icons_.end()) return desktop_error("no tray icon is shown to carry the notification");
        // An empty text takes a balloon away instead of showing one.
        if (body.empty()) std::swap(title, body);
        auto data = data_of(*it, NIF_INFO);
        copy_field(data.szInfoTitle, title);
        copy_field(data.szInfo, body);
        data.dwInfoFlags = NIIF_INFO;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return failed("Shell_NotifyIconW(NIM_MODIFY, NIF_INFO)", GetLastError());
        return {};
    }

    // The taskbar (re)started and knows none of our icons. It also says so when it is only rebuilt,
    // keeping them: an icon it still has is changed instead.
    void show_all_again() {
        for (auto& icon : icons_) {
            auto data = data_of(icon, kIconFlags);
            icon.shown = Shell_NotifyIconW(NIM_ADD, &data) || Shell_NotifyIconW(NIM_MODIFY, &data);
            if (!icon.shown) log.warn("tray icon {}: {}", icon.config.id, last_call_failed("Shell_NotifyIconW(NIM_ADD)"));
        }
    }

    void on_callback(UINT uid, UINT mouse_message) {
        const Icon* icon = find_uid(uid);
        if (icon == nullptr) return;
        POINT at{};
        if (!GetCursorPos(&at)) at = POINT{};
        const bool opens_menu =
            mouse_message == WM_RBUTTONUP || (mouse_message == WM_LBUTTONUP && icon->config.menu_on_left_click);
        if (const auto event = icon_event_of(mouse_message, at); event && icon->events.on_icon) icon->events.on_icon(*event);
        if (opens_menu) show_menu(uid, at);
    }

    void show_menu(UINT uid, POINT at) {
        const Icon* icon = find_uid(uid);
        if (icon == nullptr || icon->config.menu.empty()) return;
        const Menu entries = icon->config.menu;  // the icon may change or go while its menu is open
        HMENU menu = CreatePopupMenu();
        if (menu == nullptr) {
            log.warn("tray icon {}: {}", icon->config.id, last_call_failed("CreatePopupMenu"));
            return;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            const BOOL appended = entry.separator ? AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)
                                                  : AppendMenuW(menu, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                                                                static_cast<UINT_PTR>(i + 1), menu_label(entry.label).c_str());
            if (!appended) {
                log.warn("tray icon {}: {}", icon->config.id, last_call_failed("AppendMenuW"));
                DestroyMenu(menu);
                return;
            }
        }
        const UINT chosen = track_menu_(window_, menu, at);
        DestroyMenu(menu);
        if (stopping_ || chosen == 0 || chosen > entries.size()) return;
        const MenuItem& entry = entries[chosen - 1];
        if (entry.separator || !entry.enabled) return;
        if (const Icon* now = find_uid(uid); now != nullptr && now->events.on_menu) now->events.on_menu(entry.id);
    }

    const std::shared_ptr<lumenook::common::Clock> clock_;
    const MenuTracker track_menu_;
    const std::chrono::milliseconds budget_;
    const HMODULE shcore_;
    GetDpiForMonitorFn dpi_for_ = nullptr;  // set before the thread starts

    // ---- shared between callers and the tray's thread (guarded by mu_) ----
    std::mutex mu_;
    std::condition_variable_any answered_;
    std::deque<std::function<void()>> jobs_;
    HWND window_ = nullptr;              // written by the tray's thread, which reads it freely
    std::optional<std::string> closed_;  // why no request can be answered any more
    bool stop_requested_ = false;

    // ---- the tray's thread alone ----
    std::vector<Icon> icons_;  // in the order added
    UINT next_uid_ = 1;
    UINT taskbar_created_ = 0;
    AppIcon app_icon_;
    bool stopping_ = false;

    std::thread thread_;  // last: starts once everything above is there
};

}  // namespace

std::wstring_view fit_utf16_field(std::wstring_view text, std::size_t capacity) {
    if (capacity == 0) return {};
    if (text.size() < capacity) return text;
    std::size_t length = capacity - 1;
    // A high surrogate last would lose the half that follows it.
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    return text.substr(0, length);
}

std::shared_ptr<WindowsSystemTray> make_windows_system_tray(WindowsTrayOptions options) {
    return std::make_shared<NotificationAreaTray>(std::move(options));
}

}  // namespace windows

std::shared_ptr<SystemTray> make_system_tray(std::shared_ptr<lumenook::common::Clock> clock) {
    windows::WindowsTrayOptions options;
    options.clock = std::move(clock);
    return windows::make_windows_system_tray(std::move(options));
}

}  // namespace lumenook_desktop_lib::platform

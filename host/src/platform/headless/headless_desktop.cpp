#include "platform/headless/headless_desktop.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

const logging::Logger desktop_log{"lumenook_desktop_lib::platform::headless"};

Json size_json(const Size& size) {
    if (const auto* l = std::get_if<LogicalSize>(&size)) return Json{{"logical", true}, {"width", l->width}, {"height", l->height}};
    const auto& p = std::get<PhysicalSize>(size);
    return Json{{"logical", false}, {"width", p.width}, {"height", p.height}};
}

Json position_json(const Position& position) {
    if (const auto* l = std::get_if<LogicalPosition>(&position)) return Json{{"logical", true}, {"x", l->x}, {"y", l->y}};
    const auto& p = std::get<PhysicalPosition>(position);
    return Json{{"logical", false}, {"x", p.x}, {"y", p.y}};
}

PhysicalSize to_physical(const Size& size, double scale) {
    if (const auto* l = std::get_if<LogicalSize>(&size)) {
        return {static_cast<std::uint32_t>(std::lround(l->width * scale)), static_cast<std::uint32_t>(std::lround(l->height * scale))};
    }
    return std::get<PhysicalSize>(size);
}

PhysicalPosition to_physical(const Position& position, double scale) {
    if (const auto* l = std::get_if<LogicalPosition>(&position)) {
        return {static_cast<std::int32_t>(std::lround(l->x * scale)), static_cast<std::int32_t>(std::lround(l->y * scale))};
    }
    return std::get<PhysicalPosition>(position);
}

bool contains(const PhysicalRect& r, PhysicalPosition p) {
    return p.x >= r.position.x && p.y >= r.position.y && p.x < r.position.x + static_cast<std::int64_t>(r.size.width) &&
           p.y < r.position.y + static_cast<std::int64_t>(r.size.height);
}

}  // namespace

// ---- window ---------------------------------------------------------------------------------------

class HeadlessDesktop::HeadlessWindow final : public Window {
public:
    HeadlessWindow(HeadlessDesktop& desktop, HeadlessWindowState state) : desktop_(desktop), state_(std::move(state)) {}

    const std::string& label() const override { return state_.config.label; }

    DesktopStatus emit(std::string_view event, const Json& payload) override {
        return request("emit", Json{{"event", std::string(event)}, {"payload", payload}}, [&](HeadlessWindowState&) {
            desktop_.events_.push_back(EmittedEvent{label(), std::string(event), payload});
        });
    }
    DesktopStatus show() override {
        return request("show", nullptr, [](HeadlessWindowState& s) { s.visible = true; });
    }
    DesktopStatus hide() override {
        return request("hide", nullptr, [](HeadlessWindowState& s) {
            s.visible = false;
            s.focused = false;
        });
    }
    DesktopStatus close() override {
        auto status = request("close", nullptr, [](HeadlessWindowState&) {});
        if (status) {
            std::string l = label();
            desktop_.post_to_main([d = &desktop_, l] { d->close_window_on_main(l); });
        }
        return status;
    }
    DesktopStatus set_focus() override {
        return request("set_focus", nullptr, [&](HeadlessWindowState& s) {
            for (auto& [_, w] : desktop_.windows_) w->state_.focused = false;
            s.focused = true;
        });
    }
    DesktopStatus minimize() override {
        return request("minimize", nullptr, [](HeadlessWindowState& s) { s.minimized = true; });
    }
    DesktopStatus unminimize() override {
        return request("unminimize", nullptr, [](HeadlessWindowState& s) { s.minimized = false; });
    }
    DesktopStatus set_always_on_top(bool on) override {
        return request("set_always_on_top", on, [on](HeadlessWindowState& s) { s.always_on_top = on; });
    }
    DesktopStatus set_size(Size size) override {
        return request("set_size", size_json(size), [&](HeadlessWindowState& s) { s.inner_size = to_physical(size, scale()); });
    }
    DesktopStatus set_min_size(std::optional<Size> size) override {
        return request("set_min_size", size ? size_json(*size) : Json(nullptr), [&](HeadlessWindowState& s) {
            s.min_size = size ? std::optional<PhysicalSize>(to_physical(*size, scale())) : std::nullopt;
        });
    }
    DesktopStatus set_position(Position position) override {
        return request("set_position", position_json(position),
                       [&](HeadlessWindowState& s) { s.position = to_physical(position, scale()); });
    }
    DesktopStatus set_resizable(bool on) override {
        return request("set_resizable", on, [on](HeadlessWindowState& s) { s.config.resizable = on; });
    }

    DesktopResult<bool> is_visible() const override { return get("is_visible", [](const HeadlessWindowState& s) { return s.visible; }); }
    DesktopResult<bool> is_minimized() const override {
        return get("is_minimized", [](const HeadlessWindowState& s) { return s.minimized; });
    }
    DesktopResult<bool> is_focused() const override { return get("is_focused", [](const HeadlessWindowState& s) { return s.focused; }); }
    DesktopResult<PhysicalPosition> outer_position() const override {
        return get("outer_position", [](const HeadlessWindowState& s) { return s.position; });
    }
    DesktopResult<PhysicalSize> outer_size() const override {
        return get("outer_size", [](const HeadlessWindowState& s) { return s.inner_size; });
    }
    DesktopResult<PhysicalSize> inner_size() const override {
        return get("inner_size", [](const HeadlessWindowState& s) { return s.inner_size; });
    }
    DesktopResult<double> scale_factor() const override {
        return get("scale_factor", [&](const HeadlessWindowState&) { return scale(); });
    }
    DesktopResult<std::optional<Monitor>> current_monitor() const override {
        return get("current_monitor", [&](const HeadlessWindowState& s) { return monitor_at(s.position); });
    }
    DesktopResult<std::int64_t> native_handle() const override {
        return get("native_handle", [](const HeadlessWindowState&) { return std::int64_t{0}; });
    }

    // ---- the title, maximising, and keeping the run overlay on top ----
    DesktopStatus set_title(std::string_view title) override {
        return request("set_title", std::string(title), [&](HeadlessWindowState& s) { s.title = std::string(title); });
    }
    DesktopStatus maximize() override {
        return request("maximize", nullptr, [](HeadlessWindowState& s) { s.maximized = true; });
    }
    DesktopStatus unmaximize() override {
        return request("unmaximize", nullptr, [](HeadlessWindowState& s) { s.maximized = false; });
    }
    DesktopResult<bool> is_maximized() const override {
        return get("is_maximized", [](const HeadlessWindowState& s) { return s.maximized; });
    }
    DesktopStatus stay_topmost_without_activating() override {
        return request("stay_topmost_without_activating", nullptr, [](HeadlessWindowState&) {});
    }
    DesktopStatus show_without_activating() override {
        return request("show_without_activating", nullptr, [](HeadlessWindowState& s) { s.visible = true; });
    }

    HeadlessWindowState& state() { return state_; }

private:
    // Called with the desktop's lock held.
    double scale() const {
        auto m = monitor_at(state_.position);
        return m ? m->scale_factor : 1.0;
    }
    std::optional<Monitor> monitor_at(PhysicalPosition p) const {
        for (const auto& m : desktop_.options_.monitors) {
            if (contains(m.rect, p)) return m;
        }
        return std::nullopt;
    }

    template <class F>
    DesktopStatus request(const char* op, Json detail, F&& apply) {
        if (auto fault = desktop_.take_fault(label(), op)) return desktop_error(*fault);
        std::lock_guard lock(desktop_.mu_);
        if (state_.destroyed) return desktop_error(fmt::format("window {} is closed", label()));
        desktop_.calls_[label()].push_back(WindowCall{op, std::move(detail)});
        apply(state_);
        return {};
    }
    template <class F>
    auto get(const char* op, F&& read) const -> DesktopResult<decltype(read(std::declval<const HeadlessWindowState&>()))> {
        if (auto fault = desktop_.take_fault(label(), op)) return desktop_error(*fault);
        std::lock_guard lock(desktop_.mu_);
        if (state_.destroyed) return desktop_error(fmt::format("window {} is closed", label()));
        return read(state_);
    }

    HeadlessDesktop& desktop_;
    HeadlessWindowState state_;
};

// ---- answers --------------------------------------------------------------------------------------

class HeadlessDesktop::HeadlessResponder final : public InvokeResponder {
public:
    ~HeadlessResponder() override {
        if (!answered()) promise_.set_value(InvokeAnswer{false, "no answer: the call was dropped"});
    }
    std::future<InvokeAnswer> future() { return promise_.get_future(); }

protected:
    void deliver(bool ok, Json value) override { promise_.set_value(InvokeAnswer{ok, std::move(value)}); }

private:
    std::promise<InvokeAnswer> promise_;
};

// ---- screen capture -------------------------------------------------------------------------------

class HeadlessDesktop::HeadlessCapture final : public ScreenCapture {
public:
    explicit HeadlessCapture(HeadlessDesktop& desktop) : desktop_(desktop) {}

    tl::expected<std::vector<Monitor>, std::string> enumerate_monitors() override {
        std::lock_guard lock(desktop_.mu_);
        if (desktop_.monitor_fault_) return tl::unexpected(*desktop_.monitor_fault_);
        return desktop_.options_.monitors;
    }

    // Each shown window as a generated picture of its size: a gradient over its place on the desktop
    // (so that two windows differ), opaque. The windows that stay on top come last, as in front.
    tl::expected<std::vector<WindowImage>, std::string> capture_own_windows() override {
        std::lock_guard lock(desktop_.mu_);
        if (desktop_.capture_fault_) return tl::unexpected(*desktop_.capture_fault_);
        std::vector<WindowImage> below;
        std::vector<WindowImage> on_top;
        for (const auto& [label, window] : desktop_.windows_) {
            const HeadlessWindowState& state = window->state();
            if (state.destroyed || !state.visible || state.minimized) continue;
            if (state.inner_size.width == 0 || state.inner_size.height == 0) continue;
            (state.always_on_top ? on_top : below).push_back(generated(state.position, state.inner_size));
        }
        below.insert(below.end(), std::make_move_iterator(on_top.begin()),
                     std::make_move_iterator(on_top.end()));
        return below;
    }

private:
    static WindowImage generated(PhysicalPosition at, PhysicalSize size) {
        WindowImage shot{at, RgbaImage{size.width, size.height, {}}};
        auto& pixels = shot.image.pixels;
        pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
        std::size_t i = 0;
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                pixels[i++] = static_cast<std::uint8_t>((x + static_cast<std::uint32_t>(at.x)) & 0xFF);
                pixels[i++] = static_cast<std::uint8_t>((y + static_cast<std::uint32_t>(at.y)) & 0xFF);
                pixels[i++] = 0x80;
                pixels[i++] = 0xFF;
            }
        }
        return shot;
    }

    HeadlessDesktop& desktop_;
};

// ---- the system tray's events ----------------------------------------------------------------------

// The system tray calls its events on a thread of its own, which may still be in one while the desktop
// is destroyed: they reach the desktop only until it closes the gate.
class HeadlessDesktop::TrayEventGate {
public:
    explicit TrayEventGate(HeadlessDesktop& desktop) : desktop_(&desktop) {}
    template <class F>
    void pass(F&& deliver) {
        std::lock_guard lock(mu_);
        if (desktop_) deliver(*desktop_);
    }
    void close() {
        std::lock_guard lock(mu_);
        desktop_ = nullptr;
    }

private:
    std::mutex mu_;
    HeadlessDesktop* desktop_;
};

// ---- desktop --------------------------------------------------------------------------------------

HeadlessDesktop::HeadlessDesktop(HeadlessOptions options)
    : options_(std::move(options)),
      capture_(std::make_unique<HeadlessCapture>(*this)),
      tray_gate_(std::make_shared<TrayEventGate>(*this)) {
    if (!options_.clock) options_.clock = lumenook::common::real_clock();
}

HeadlessDesktop::~HeadlessDesktop() {
    tray_gate_->close();
    remove_system_icons();  // those made outside a run
    release_instance();
}

std::string instance_socket_name(const std::filesystem::path& data_dir) {
    return fmt::format("lumenook-desktop-{:016x}",
                       std::hash<std::filesystem::path::string_type>{}(data_dir.lexically_normal().native()));
}

bool HeadlessDesktop::claim_instance() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    const HandOff hand_off{config_.args, ec ? std::string() : path_text(cwd)};
    auto claim = claim_headless_instance(instance_socket_name(app_data_dir()), hand_off, options_.clock,
                                         [this](HandOff later) { second_launch(std::move(later.args), std::move(later.cwd)); });
    instance_ = std::move(claim.server);
    return !claim.handed_over;
}

void HeadlessDesktop::release_instance() { instance_.reset(); }

tl::expected<int, RunFailure> HeadlessDesktop::run(AppConfig config, AppHooks hooks) {
    {
        std::lock_guard lock(mu_);
        main_thread_ = std::this_thread::get_id();
        config_ = std::move(config);
        hooks_ = std::move(hooks);
    }
    if (options_.single_instance && config_.single_instance && !claim_instance()) {
        stop_loop();
        return 0;  // the running instance has the arguments
    }
    {
        std::lock_guard lock(mu_);
        loop_running_ = true;
        for (const auto& w : config_.windows) {
            if (auto built = build_window_locked(w); !built) {
                loop_done_ = true;
                cv_.notify_all();
                return tl::unexpected(RunFailure{RunFailure::Stage::Build, built.error().message});
            }
        }
    }
    if (hooks_.setup) {
        if (auto ok = hooks_.setup(*this); !ok) {
            stop_loop();
            remove_system_icons();
            return tl::unexpected(RunFailure{RunFailure::Stage::Setup, ok.error()});
        }
    }
    // Ready follows a setup that succeeded: a failing one ends the application before any event.
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::Ready, 0});
    {
        std::lock_guard lock(mu_);
        setup_done_ = true;
    }
    cv_.notify_all();

    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return !tasks_.empty() || loop_done_; });
            if (loop_done_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        dropped.swap(tasks_);
    }
    dropped.clear();  // unanswered calls are answered "dropped" by their responders
    // The loop runs no handler any more: the icons would answer nothing.
    remove_system_icons();
    release_instance();
    std::lock_guard lock(mu_);
    return exit_code_.value_or(0);
}

void HeadlessDesktop::stop_loop() {
    {
        std::lock_guard lock(mu_);
        loop_done_ = true;
    }
    cv_.notify_all();
}

void HeadlessDesktop::exit(int code) {
    {
        std::lock_guard lock(mu_);
        if (exit_requested_) return;
        exit_requested_ = true;
        exit_code_ = code;
    }
    post_to_main([this, code] {
        if (hooks_.run_event) {
            hooks_.run_event(*this, RunEvent{RunEventKind::ExitRequested, code});
            hooks_.run_event(*this, RunEvent{RunEventKind::Exit, code});
        }
        stop_loop();
    });
}

void HeadlessDesktop::post_to_main(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        if (loop_done_) return;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

bool HeadlessDesktop::on_main_thread() const {
    std::lock_guard lock(mu_);
    return loop_running_ && std::this_thread::get_id() == main_thread_;
}

std::shared_ptr<Window> HeadlessDesktop::window(std::string_view label) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> HeadlessDesktop::window_labels() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

DesktopResult<std::shared_ptr<Window>> HeadlessDesktop::build_window(const WindowConfig& config) {
    if (auto fault = take_fault(config.label, "build")) return desktop_error(*fault);
    std::lock_guard lock(mu_);
    return build_window_locked(config);
}

DesktopResult<std::shared_ptr<Window>> HeadlessDesktop::build_window_locked(const WindowConfig& config) {
    if (windows_.count(config.label)) {
        return desktop_error(fmt::format("a webview with label `{}` already exists", config.label));
    }
    HeadlessWindowState state;
    state.config = config;
    state.title = config.title;
    state.visible = config.visible;
    state.focused = config.visible && config.focused;
    state.always_on_top = config.always_on_top;
    const double scale = options_.monitors.empty() ? 1.0 : options_.monitors.front().scale_factor;
    if (config.position) state.position = to_physical(*config.position, scale);
    if (config.inner_size) state.inner_size = to_physical(Size{*config.inner_size}, scale);
    if (config.min_inner_size) state.min_size = to_physical(Size{*config.min_inner_size}, scale);
    auto window = std::make_shared<HeadlessWindow>(*this, std::move(state));
    windows_.emplace(config.label, window);
    calls_[config.label].push_back(WindowCall{"build", Json{{"visible", config.visible}, {"url", config.url}}});
    return std::shared_ptr<Window>(window);
}

void HeadlessDesktop::close_window_on_main(const std::string& label) {
    auto w = std::static_pointer_cast<HeadlessWindow>(window(label));
    if (!w) return;
    WindowEvent event;
    event.kind = WindowEventKind::CloseRequested;
    if (hooks_.window_event) hooks_.window_event(*this, *w, event);
    if (event.close_prevented()) return;
    {
        std::lock_guard lock(mu_);
        w->state().destroyed = true;
        w->state().visible = false;
        windows_.erase(label);
        calls_[label].push_back(WindowCall{"destroyed", nullptr});
    }
    WindowEvent destroyed;
    destroyed.kind = WindowEventKind::Destroyed;
    if (hooks_.window_event) hooks_.window_event(*this, *w, destroyed);
}

DesktopStatus HeadlessDesktop::emit_all(std::string_view event, const Json& payload) {
    std::vector<std::shared_ptr<HeadlessWindow>> all;
    {
        std::lock_guard lock(mu_);
        for (auto& [_, w] : windows_) all.push_back(w);
    }
    for (auto& w : all) {
        if (auto s = w->emit(event, payload); !s) return s;
    }
    return {};
}

DesktopResult<std::vector<Monitor>> HeadlessDesktop::available_monitors() {
    {
        std::lock_guard lock(mu_);
        if (monitor_fault_) return desktop_error(*monitor_fault_);
        if (!options_.system_tray) return options_.monitors;
    }
    return options_.system_tray->monitors();
}

DesktopResult<std::optional<Monitor>> HeadlessDesktop::primary_monitor() {
    auto monitors = available_monitors();
    if (!monitors) return tl::unexpected(std::move(monitors.error()));
    for (const auto& m : *monitors) {
        if (contains(m.rect, PhysicalPosition{0, 0})) return std::optional<Monitor>(m);
    }
    return std::optional<Monitor>();
}

DesktopResult<PhysicalPosition> HeadlessDesktop::cursor_position() {
    std::lock_guard lock(mu_);
    return options_.cursor;
}

bool HeadlessDesktop::has_default_window_icon() const { return options_.has_default_window_icon; }

DesktopStatus HeadlessDesktop::create_tray_icon(TrayIconConfig config) {
    if (!options_.has_default_window_icon) return desktop_error("no default window icon");
    if (auto fault = take_fault("tray:" + config.id, "create")) return desktop_error(*fault);
    if (options_.system_tray) {
        if (auto shown = show_in_system_tray(config); !shown) return shown;
    }
    std::lock_guard lock(mu_);
    TrayState state;
    state.menu_history.push_back(config.menu);
    state.config = std::move(config);
    trays_[state.config.id] = std::move(state);
    return {};
}

DesktopStatus HeadlessDesktop::set_tray_menu(std::string_view tray_id, Menu menu) {
    if (auto fault = take_fault("tray:" + std::string(tray_id), "set_menu")) return desktop_error(*fault);
    std::unique_lock lock(mu_);
    auto it = trays_.find(tray_id);
    if (it == trays_.end()) return desktop_error(fmt::format("tray icon {} not found", tray_id));
    if (std::find(system_icons_.begin(), system_icons_.end(), tray_id) != system_icons_.end()) {
        const auto& config = it->second.config;
        const SystemTrayIcon icon{config.id, config.tooltip, menu, config.menu_on_left_click};
        // Not under the lock: the tray's thread may be posting a click to the loop meanwhile.
        lock.unlock();
        if (auto shown = options_.system_tray->update_icon(icon); !shown) return shown;
        lock.lock();
        it = trays_.find(tray_id);  // records are never dropped
    }
    it->second.config.menu = menu;
    it->second.menu_history.push_back(std::move(menu));
    return {};
}

DesktopStatus HeadlessDesktop::show_in_system_tray(const TrayIconConfig& config) {
    const SystemTrayIcon icon{config.id, config.tooltip, config.menu, config.menu_on_left_click};
    bool shown = false;
    {
        std::lock_guard lock(mu_);
        shown = std::find(system_icons_.begin(), system_icons_.end(), config.id) != system_icons_.end();
    }
    if (shown) return options_.system_tray->update_icon(icon);
    SystemTrayEvents events;
    events.on_menu = [gate = tray_gate_, id = config.id](std::string item_id) {
        gate->pass([&](HeadlessDesktop& desktop) { desktop.choose_tray_item(id, std::move(item_id)); });
    };
    events.on_icon = [gate = tray_gate_, id = config.id](const TrayIconEvent& event) {
        gate->pass([&](HeadlessDesktop& desktop) { desktop.deliver_tray_icon_event(id, event); });
    };
    auto added = options_.system_tray->add_icon(icon, std::move(events));
    if (added) {
        std::lock_guard lock(mu_);
        system_icons_.push_back(config.id);
    }
    return added;
}

void HeadlessDesktop::remove_system_icons() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mu_);
        ids.swap(system_icons_);
    }
    for (const auto& id : ids) {
        if (auto removed = options_.system_tray->remove_icon(id); !removed)
            desktop_log.warn("tray icon {}: not removed: {}", id, removed.error().message);
    }
}

bool HeadlessDesktop::has_tray_icon(std::string_view tray_id) {
    std::lock_guard lock(mu_);
    return trays_.find(tray_id) != trays_.end();
}

DesktopStatus HeadlessDesktop::notify(std::string_view title, std::string_view body) {
    if (auto fault = take_fault("notification", "notify")) return desktop_error(*fault);
    if (options_.system_tray) {
        if (auto shown = options_.system_tray->notify(title, body); !shown) return shown;
    }
    std::lock_guard lock(mu_);
    notifications_.emplace_back(std::string(title), std::string(body));
    return {};
}

DesktopStatus HeadlessDesktop::set_autostart(bool enabled) {
    if (auto fault = take_fault("autostart", enabled ? "enable" : "disable")) return desktop_error(*fault);
    if (options_.autostart) {
        std::string application;
        std::vector<std::string> args;
        {
            std::lock_guard lock(mu_);
            application = config_.identifier;
            args = config_.autostart_args;
        }
        if (auto set = options_.autostart->set(application, enabled, args); !set) return set;
    }
    std::lock_guard lock(mu_);
    autostart_ = enabled;
    return {};
}

DesktopResult<bool> HeadlessDesktop::autostart_enabled() {
    if (options_.autostart) {
        std::string application;
        {
            std::lock_guard lock(mu_);
            application = config_.identifier;
        }
        return options_.autostart->enabled(application);
    }
    std::lock_guard lock(mu_);
    return autostart_;
}

DesktopStatus HeadlessDesktop::open_path(const std::filesystem::path& path) {
    if (auto fault = take_fault("opener", "open_path")) return desktop_error(*fault);
    std::lock_guard lock(mu_);
    opened_.push_back(path.string());
    return {};
}

DesktopStatus HeadlessDesktop::open_url(std::string_view url) {
    if (auto fault = take_fault("opener", "open_url")) return desktop_error(*fault);
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    return {};
}

DesktopResult<std::string> HeadlessDesktop::read_clipboard_text() {
    std::lock_guard lock(mu_);
    return clipboard_;
}

DesktopStatus HeadlessDesktop::write_clipboard_text(std::string_view text) {
    std::lock_guard lock(mu_);
    clipboard_ = std::string(text);
    return {};
}

ScreenCapture& HeadlessDesktop::screen_capture() {
    if (options_.screen_capture) return *options_.screen_capture;
    return *capture_;
}

std::filesystem::path HeadlessDesktop::app_data_dir() const {
    if (options_.data_dir) return *options_.data_dir;
    std::lock_guard lock(mu_);
    return default_app_data_dir(config_.identifier.empty() ? "lumenook-desktop-headless" : config_.identifier);
}

// ---- driving --------------------------------------------------------------------------------------

bool HeadlessDesktop::wait_until_running(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return setup_done_ || loop_done_; });
    return setup_done_ && !loop_done_;
}

std::future<InvokeAnswer> HeadlessDesktop::invoke(std::string label, std::string command, Json args) {
    auto responder = std::make_shared<HeadlessResponder>();
    auto future = responder->future();
    post_to_main([this, responder, label = std::move(label), command = std::move(command), args = std::move(args)]() mutable {
        if (!window(label)) {
            responder->reject(Json(fmt::format("window {} not found", label)));
            return;
        }
        if (command.starts_with("plugin:")) {
            if (!options_.permissions || !options_.plugins) {
                responder->reject(Json(command_not_found_message(command)));
                return;
            }
            auto allowed = manifest::check_plugin_call(*options_.permissions, command, label);
            if (!allowed) {
                responder->reject(Json(allowed.error()));
                return;
            }
            if (!options_.plugins->handle(*this, label, command, args, *allowed, responder)) {
                responder->reject(Json(command_not_found_message(command)));
            }
            return;
        }
        InvokeRequest request{command, std::move(args), label, responder};
        const bool handled = hooks_.invoke && hooks_.invoke(*this, request);
        if (!handled) responder->reject(Json(command_not_found_message(command)));
    });
    return future;
}

void HeadlessDesktop::request_close(std::string label) {
    post_to_main([this, label = std::move(label)] { close_window_on_main(label); });
}

void HeadlessDesktop::second_launch(std::vector<std::string> args, std::string cwd) {
    post_to_main([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
        if (hooks_.second_instance) hooks_.second_instance(*this, std::move(args), std::move(cwd));
    });
}

void HeadlessDesktop::click_tray_menu(std::string item_id) { choose_tray_item(std::nullopt, std::move(item_id)); }

void HeadlessDesktop::tray_icon_event(TrayIconEvent event) { deliver_tray_icon_event(std::nullopt, event); }

void HeadlessDesktop::choose_tray_item(std::optional<std::string> tray_id, std::string item_id) {
    post_to_main([this, tray_id = std::move(tray_id), item_id = std::move(item_id)] {
        MenuHandler handler;
        {
            std::lock_guard lock(mu_);
            for (auto& [id, tray] : trays_) {
                if (tray_id && id != *tray_id) continue;
                for (const auto& item : tray.config.menu) {
                    if (!item.separator && item.id == item_id && item.enabled) handler = tray.config.on_menu;
                }
            }
        }
        if (handler) handler(*this, item_id);
    });
}

void HeadlessDesktop::deliver_tray_icon_event(std::optional<std::string> tray_id, TrayIconEvent event) {
    post_to_main([this, tray_id = std::move(tray_id), event] {
        std::vector<TrayIconHandler> handlers;
        {
            std::lock_guard lock(mu_);
            for (auto& [id, tray] : trays_) {
                if (tray_id && id != *tray_id) continue;
                if (tray.config.on_icon) handlers.push_back(tray.config.on_icon);
            }
        }
        for (auto& h : handlers) h(*this, event);
    });
}

void HeadlessDesktop::sync() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    post_to_main([done] { done->set_value(); });
    {
        std::lock_guard lock(mu_);
        if (loop_done_) return;
    }
    future.wait();
}

std::vector<WindowCall> HeadlessDesktop::window_calls(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = calls_.find(label);
    return it == calls_.end() ? std::vector<WindowCall>{} : it->second;
}

std::optional<HeadlessWindowState> HeadlessDesktop::window_state(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second->state();
}

std::vector<EmittedEvent> HeadlessDesktop::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<EmittedEvent> HeadlessDesktop::events_for(std::string_view label) const {
    std::lock_guard lock(mu_);
    std::vector<EmittedEvent> out;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(out), [&](const EmittedEvent& e) { return e.window == label; });
    return out;
}

std::vector<std::pair<std::string, std::string>> HeadlessDesktop::notifications() const {
    std::lock_guard lock(mu_);
    return notifications_;
}

std::vector<std::string> HeadlessDesktop::opened() const {
    std::lock_guard lock(mu_);
    return opened_;
}

std::optional<TrayState> HeadlessDesktop::tray(std::string_view tray_id) const {
    std::lock_guard lock(mu_);
    auto it = trays_.find(tray_id);
    if (it == trays_.end()) return std::nullopt;
    return it->second;
}

bool HeadlessDesktop::autostart() const {
    std::lock_guard lock(mu_);
    return autostart_;
}

std::optional<int> HeadlessDesktop::exit_code() const {
    std::lock_guard lock(mu_);
    return exit_code_;
}

void HeadlessDesktop::fail_next_window_op(std::string label, std::string op, std::string message) {
    std::lock_guard lock(mu_);
    faults_[label + '\n' + op] = std::move(message);
}

void HeadlessDesktop::fail_next_build(std::string label, std::string message) {
    fail_next_window_op(std::move(label), "build", std::move(message));
}

void HeadlessDesktop::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mu_);
    options_.monitors = std::move(monitors);
}

void HeadlessDesktop::fail_monitor_enumeration(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    monitor_fault_ = std::move(message);
}

void HeadlessDesktop::fail_capture(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    capture_fault_ = std::move(message);
}

std::optional<std::string> HeadlessDesktop::take_fault(const std::string& label, const std::string& op) {
    std::lock_guard lock(mu_);
    auto it = faults_.find(label + '\n' + op);
    if (it == faults_.end()) return std::nullopt;
    std::string message = std::move(it->second);
    faults_.erase(it);
    return message;
}

// ---- page plugins ----

DesktopResult<std::vector<std::filesystem::path>> HeadlessDesktop::open_file_dialog(std::string_view label,
                                                                                    const FileDialogOptions& options) {
    std::lock_guard lock(mu_);
    plugin_requests_.push_back(Json{{"op", "open_dialog"}, {"window", std::string(label)},
                                    {"directory", options.directory}, {"multiple", options.multiple}});
    if (open_answers_.empty()) return std::vector<std::filesystem::path>{};
    auto answer = std::move(open_answers_.front());
    open_answers_.pop_front();
    return answer;
}

DesktopResult<std::optional<std::filesystem::path>> HeadlessDesktop::save_file_dialog(std::string_view label,
                                                                                      const FileDialogOptions& options) {
    std::lock_guard lock(mu_);
    plugin_requests_.push_back(Json{{"op", "save_dialog"}, {"window", std::string(label)},
                                    {"defaultPath", options.default_path ? Json(*options.default_path) : Json(nullptr)}});
    if (save_answers_.empty()) return std::optional<std::filesystem::path>();
    auto answer = std::move(save_answers_.front());
    save_answers_.pop_front();
    return answer;
}

DesktopResult<std::vector<std::string>> HeadlessDesktop::read_clipboard_files() {
    std::lock_guard lock(mu_);
    return clipboard_files_;
}

DesktopStatus HeadlessDesktop::start_window_dragging(std::string_view label) {
    std::lock_guard lock(mu_);
    plugin_requests_.push_back(Json{{"op", "start_dragging"}, {"window", std::string(label)}});
    return {};
}

DesktopStatus HeadlessDesktop::start_window_resize_dragging(std::string_view label, std::string_view direction) {
    std::lock_guard lock(mu_);
    plugin_requests_.push_back(Json{{"op", "start_resize_dragging"}, {"window", std::string(label)},
                                    {"direction", std::string(direction)}});
    return {};
}

DesktopStatus HeadlessDesktop::restart_app() {
    std::lock_guard lock(mu_);
    plugin_requests_.push_back(Json{{"op", "restart"}});
    ++restarts_;
    return {};
}

void HeadlessDesktop::script_open_dialog(std::vector<std::filesystem::path> chosen) {
    std::lock_guard lock(mu_);
    open_answers_.push_back(std::move(chosen));
}

void HeadlessDesktop::script_save_dialog(std::optional<std::filesystem::path> chosen) {
    std::lock_guard lock(mu_);
    save_answers_.push_back(std::move(chosen));
}

void HeadlessDesktop::set_clipboard_files(std::vector<std::string> files) {
    std::lock_guard lock(mu_);
    clipboard_files_ = std::move(files);
}

std::vector<Json> HeadlessDesktop::plugin_requests() const {
    std::lock_guard lock(mu_);
    return plugin_requests_;
}

int HeadlessDesktop::restart_count() const {
    std::lock_guard lock(mu_);
    return restarts_;
}

}  // namespace lumenook_desktop_lib::platform::headless

#include "lumenook_desktop/automation/drake/session.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/identity.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger session_log{"lumenook_desktop.automation.drake.session"};
}  // namespace

DrakeSession::DrakeSession(DrakeDesktopPtr desktop) : desktop_(std::move(desktop)) {}

MaybeElement DrakeSession::window() const {
    std::lock_guard lock(mu_);
    return win_;
}

MaybeElement DrakeSession::menu() const {
    std::lock_guard lock(mu_);
    return menu_;
}

bool DrakeSession::identity_confirmed() const {
    std::lock_guard lock(mu_);
    return identity_confirmed_;
}

void DrakeSession::set_identity_confirmed(bool confirmed) {
    std::lock_guard lock(mu_);
    identity_confirmed_ = confirmed;
}

void DrakeSession::set_connected_window(MaybeElement window, MaybeElement menu) {
    const auto handle = connection::get_hwnd(window);
    std::lock_guard lock(mu_);
    win_ = std::move(window);
    menu_ = std::move(menu);
    main_hwnd_.store(handle);
}

void DrakeSession::drop_menu() {
    std::lock_guard lock(mu_);
    menu_.reset();
}

std::optional<ProcessId> DrakeSession::title_search() const {
    if (!desktop_->has_win32()) return std::nullopt;
    return dialogs::find_drake_process_id(dialogs::enumerate_top_level_windows(desktop_->win32()));
}

std::optional<ProcessId> DrakeSession::resolve_drake_process_id() {
    auto handle = main_hwnd_.load();
    if (handle == 0) {
        const auto held = window();
        if (!held) return title_search();
        handle = connection::get_hwnd(held);
        if (handle == 0) return title_search();
        main_hwnd_.store(handle);
    }
    auto* win32 = desktop_->win32();
    if (!win32) return std::nullopt;
    try {
        // Windows answers 0 for a handle that names no window any more: Drake's windows are found again
        // by their titles.
        const auto pid = win32->GetWindowThreadProcessId(handle);
        if (pid == 0) return title_search();
        return pid;
    } catch (const std::exception& e) {
        session_log.debug("resolve_drake_process_id: GetWindowThreadProcessId failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

OkMessage DrakeSession::preflight_check() const {
    if (!desktop_->has_win32()) return {false, MSG_NOT_WINDOWS};
    if (!desktop_->has_uia()) return {false, MSG_COM_BINDING_UNAVAILABLE};
    return {true, ""};
}

Readiness DrakeSession::check_ready() const { return check_drake_ready(desktop_); }

OkMessage DrakeSession::connect_and_verify(const contracts::DesktopClientRef& client, bool verify_identity) {
    const auto held_window = window();
    if (!held_window || !connection::menu_screen_exists(held_window, menu())) {
        const auto readiness = check_ready();
        if (!readiness.ready) return {false, readiness.message};
        auto connected = connection::connect_to_drake(*desktop_, connection::CONNECT_TIMEOUT);
        if (!connected.ok) return {false, connected.error};
        set_connected_window(std::move(connected.window), std::move(connected.menu));
    } else if (!menu()) {
        if (auto connected = connection::connect_to_drake(*desktop_, connection::CONNECT_TIMEOUT); connected.ok)
            set_connected_window(std::move(connected.window), std::move(connected.menu));
    }
    if (verify_identity && !identity_confirmed()) {
        const auto check = identity::verify_client_ref(*desktop_, window(), client);
        if (!check.matches)
            return {false, MSG_IDENTITY_MISMATCH_PREFIX + check.detected_title + MSG_IDENTITY_MISMATCH_SUFFIX};
    }
    session_log.info("connect_and_verify: connected and identity verified");
    return {true, ""};
}

void DrakeSession::focus_drake_window() {
    const auto held = window();
    if (!held) return;
    if (!connection::focus_window(*desktop_, *held))
        session_log.debug("focus_drake_window: Drake focus request was not accepted");
}

std::optional<WindowState> DrakeSession::window_state() const {
    const auto handle = main_hwnd_.load();
    if (handle == 0) return std::nullopt;
    const bool minimized = connection::is_window_minimized(*desktop_, handle);
    const auto rect = connection::get_window_rect(*desktop_, handle);
    if (!rect) return std::nullopt;
    return WindowState{.hwnd = handle, .x = rect->left, .y = rect->top, .width = rect->width(),
                       .height = rect->height(), .minimized = minimized};
}

bool DrakeSession::reresolve_menu() {
    auto connected = connection::connect_to_drake(*desktop_, connection::CONNECT_TIMEOUT);
    if (!connected.ok) {
        session_log.warning("reresolve_menu: could not reconnect to Drake: {}", connected.error);
        return false;
    }
    set_connected_window(std::move(connected.window), std::move(connected.menu));
    session_log.info("reresolve_menu: re-resolved Drake windows after a stale reference");
    return true;
}

}  // namespace lumenook_desktop::automation::drake

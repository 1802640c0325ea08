#pragma once
// The live connection to Drake Tax 2025 held by one adapter, and the facts derived from it: the
// top-level window it attached to (the Data Entry window when a return is open, else the main window),
// the Data Entry menu under it, the cached native handle of that window, and whether the open return
// has been confirmed as the expected client's. Anything that drives Drake lives elsewhere; this says
// what the sidecar is connected to.
//
// The connection changes during a run (a relink after a dead reference, a return opened, switched or
// closed), so collaborators read it through accessors at the moment of use, never a copy. Writers: this
// class's operations and the return lifecycle (`set_connected_window` after every open, create or
// switch; `set_identity_confirmed`; `drop_menu` after closing the return).
//
//   DrakeSession session(desktop);
//   if (auto ok = session.connect_and_verify(client, /*verify_identity=*/false); !ok.ok) fail(ok.message);
//   auto menu = session.menu();                    // what every lookup of a form starts from
//   auto where = session.window_state();           // /status, on the HTTP thread
//
// Threading: every operation runs on the run's automation thread, except `window_state` (the HTTP
// thread, while forms run) and the accessors `menu`, `window` and `drake_process_id` (the pause
// controller's scan, also from the /resume route's thread). `window_state` never touches UI Automation
// (a Drake validation modal can block the automation provider and would freeze the status route): it
// reads the cached handle, one integer written whole, and asks Win32. The pair sits behind a mutex.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake {

// (ok, message): how the Drake layer answers an operation that either works or says why not.
struct OkMessage {
    bool ok = false;
    std::string message{};
    friend bool operator==(const OkMessage&, const OkMessage&) = default;
};

inline constexpr const char* MSG_COM_BINDING_UNAVAILABLE =
    "Windows UI Automation is unavailable: its COM binding layer is not installed on this device";
inline constexpr const char* MSG_IDENTITY_MISMATCH_PREFIX =
    "Open Drake return does not match expected client identity. Detected title: '";
inline constexpr const char* MSG_IDENTITY_MISMATCH_SUFFIX = "'. Please open the correct return and try again.";

// Drake's main window on screen, as the status route reports it.
struct WindowState {
    std::int64_t hwnd = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string source = "main_window";
    bool minimized = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

class DrakeSession {
public:
    explicit DrakeSession(DrakeDesktopPtr desktop);

    const DrakeDesktopPtr& desktop() const { return desktop_; }

    // The held pair, as it is now (nothing before any connect).
    MaybeElement window() const;
    MaybeElement menu() const;
    bool identity_confirmed() const;

    // Drake's process: the cached handle's owner, else the Win32 title search; nothing off Windows.
    // A cached handle that names no window any more falls back to the title search.
    std::optional<ProcessId> resolve_drake_process_id();
    std::optional<ProcessId> drake_process_id() { return resolve_drake_process_id(); }

    // Whether this process can drive Drake at all; looks for no window.
    OkMessage preflight_check() const;
    // The readiness check; uses nothing held here.
    Readiness check_ready() const;
    // Attaches when nothing usable is held (after a readiness check) and, with `verify_identity` and
    // no confirmed identity, checks the open return against the client.
    OkMessage connect_and_verify(const contracts::DesktopClientRef& client, bool verify_identity = true);

    // Brings Drake's window forward, once a run has ended; a refusal is logged at debug, never raised.
    void focus_drake_window();
    void restore_focus() { focus_drake_window(); }
    // The held pair; a hint only, which callers check before use.
    std::pair<MaybeElement, MaybeElement> resolved_connection() const { return {window(), menu()}; }
    // Drake's main window geometry from the cached handle; nothing before a handle is known. No UI
    // Automation call.
    std::optional<WindowState> window_state() const;
    // The relink after a dead reference: a fresh connect; keeps `identity_confirmed`.
    bool reresolve_menu();

    // Stores both and caches the window's native handle (0 without a window).
    void set_connected_window(MaybeElement window, MaybeElement menu);
    // Closing the return to the client manager leaves the window and drops the menu.
    void drop_menu();
    void confirm_return_identity() { set_identity_confirmed(true); }
    void set_identity_confirmed(bool confirmed);

private:
    std::optional<ProcessId> title_search() const;

    const DrakeDesktopPtr desktop_;
    mutable std::mutex mu_;  // guards the pair and the identity flag
    MaybeElement win_;
    MaybeElement menu_;
    bool identity_confirmed_ = false;
    std::atomic<platform::win32::HWND> main_hwnd_{0};
};

}  // namespace lumenook_desktop::automation::drake

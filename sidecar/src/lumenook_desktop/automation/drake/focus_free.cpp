#include "lumenook_desktop/automation/drake/focus_free.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/click_guard.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::focus_free {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.focus_free"};

std::shared_ptr<uia::LegacyIAccessiblePattern> legacy_of(const Element& control) {
    if (!control.raw) return nullptr;
    try {
        auto legacy = uia::cached_or_current_pattern_as<uia::LegacyIAccessiblePattern>(*control.raw);
        if (!legacy) log.debug("focus_free: no LegacyIAccessible pattern \u2014 {}", "not supported");
        return legacy;
    } catch (const uia::ComError& e) {
        log.debug("focus_free: no LegacyIAccessible pattern \u2014 {}", e.what());
        return nullptr;
    }
}

bool legacy_select(const Element& control, int flags, const char* failure_line) {
    auto legacy = legacy_of(control);
    if (!legacy) return false;
    try {
        legacy->Select(flags);
        return true;
    } catch (const uia::ComError& e) {
        log.debug("focus_free: {} failed \u2014 {}", failure_line, e.what());
        return false;
    }
}

bool post(const DrakeDesktop& desktop, w::HWND hwnd, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam,
          const PostFunction& through = {}) {
    if (through) return through(hwnd, msg, wparam, lparam);
    if (!desktop.win32()) return false;
    return desktop.win32()->PostMessageW(hwnd, msg, wparam, lparam);
}

void post_key(const DrakeDesktop& desktop, w::HWND hwnd, int vk) {
    post(desktop, hwnd, WM_KEYDOWN, static_cast<w::WPARAM>(vk), 0);
    post(desktop, hwnd, WM_KEYUP, static_cast<w::WPARAM>(vk), 0);
}

bool post_key_to_host(const DrakeDesktop& desktop, const Element& control, int vk, const char* missing_line) {
    const auto hwnd = host_window(control);
    if (hwnd == 0 || !desktop.win32()) {
        log.debug("focus_free: no HWND to post {} to", missing_line);
        return false;
    }
    post_key(desktop, hwnd, vk);
    return true;
}

// A code point as the UTF-16 units WM_CHAR carries.
std::vector<w::WPARAM> utf16_units(char32_t c) {
    std::uint32_t cp = c;
    if (cp < 0x10000) return {cp};
    cp -= 0x10000;
    return {0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)};
}

}  // namespace

w::HWND host_window(const Element& control) {
    if (!control.raw || !control.client || !control.client->automation) return 0;
    uia::ElementPtr current = control.raw;
    uia::TreeWalkerPtr walker;
    for (int examined = 0; current && examined < HOST_SEARCH_LIMIT; ++examined) {
        std::int64_t handle = 0;
        try {
            handle = current->CurrentNativeWindowHandle();
        } catch (const uia::ComError& e) {
            log.debug("focus_free: handle read failed \u2014 {}", e.what());
        }
        if (handle != 0) return handle;
        if (examined + 1 == HOST_SEARCH_LIMIT) break;
        try {
            if (!walker) walker = control.client->automation->RawViewWalker();
            current = walker ? walker->GetParentElement(current) : nullptr;
        } catch (const uia::ComError& e) {
            log.debug("focus_free: parent walk failed \u2014 {}", e.what());
            return 0;
        }
    }
    return 0;
}

bool take_wpf_focus(const Element& control) {
    return legacy_select(control, SELFLAG_TAKEFOCUS, "Legacy.Select(TAKEFOCUS)");
}

void take_wpf_focus_or_raise(const Element& control) {
    if (!control.raw) throw std::runtime_error("no control");
    auto legacy = uia::cached_or_current_pattern_as<uia::LegacyIAccessiblePattern>(*control.raw);
    if (!legacy) throw std::runtime_error("no LegacyIAccessible pattern");
    legacy->Select(SELFLAG_TAKEFOCUS);
}

void set_value_or_raise(const Element& control, const std::string& text) {
    if (!control.raw) throw std::runtime_error("no control");
    auto value = uia::cached_or_current_pattern_as<uia::ValuePattern>(*control.raw);
    if (!value) throw std::runtime_error("no Value pattern");
    value->SetValue(text);
}

bool select_in_place(const Element& control) {
    return legacy_select(control, SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, "Legacy.Select(TAKESELECTION)");
}

bool do_default_action(const Element& control) {
    auto legacy = legacy_of(control);
    if (!legacy) return false;
    try {
        legacy->DoDefaultAction();
        return true;
    } catch (const uia::ComError& e) {
        log.debug("focus_free: DoDefaultAction failed or blocked on a modal \u2014 {}", e.what());
        return false;
    }
}

bool set_value_in_place(const Element& control, const std::string& text) {
    if (!control.raw) return false;
    try {
        auto value = uia::cached_or_current_pattern_as<uia::ValuePattern>(*control.raw);
        if (!value) throw uia::ComError(uia::E_NOTIMPL, "no Value pattern");
        value->SetValue(text);
        return true;
    } catch (const uia::ComError& e) {
        log.debug("focus_free: ValuePattern.SetValue failed \u2014 {}", e.what());
        return false;
    }
}

bool post_tab(const DrakeDesktop& desktop, const Element& control) {
    return post_key_to_host(desktop, control, VK_TAB, "TAB");
}

bool post_page_down(const DrakeDesktop& desktop, const Element& control) {
    return post_key_to_host(desktop, control, VK_NEXT, "PAGE DOWN");
}

bool post_ctrl_tab(const DrakeDesktop& desktop, const Element& element) {
    const auto hwnd = host_window(element);
    if (hwnd == 0 || !desktop.win32()) {
        log.debug("focus_free: no HWND to post {} to", "Ctrl+Tab");
        return false;
    }
    post(desktop, hwnd, WM_KEYDOWN, VK_CONTROL, 0);
    post_key(desktop, hwnd, VK_TAB);
    post(desktop, hwnd, WM_KEYUP, VK_CONTROL, 0);
    return true;
}

bool post_click(const DrakeDesktop& desktop, const Element& control, int x, int y, const PostFunction& through) {
    const auto hwnd = host_window(control);
    if (hwnd == 0 || (!through && !desktop.win32())) {
        log.debug("focus_free: no HWND to post a click to");
        return false;
    }
    const w::LPARAM lparam = (static_cast<w::LPARAM>(y) << 16) | (static_cast<w::LPARAM>(x) & 0xFFFF);
    post(desktop, hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lparam, through);
    post(desktop, hwnd, WM_LBUTTONUP, 0, lparam, through);
    return true;
}

bool commit_by_tab(const DrakeDesktop& desktop, const Element& control) {
    return take_wpf_focus(control) && post_tab(desktop, control);
}

bool post_typing(const DrakeDesktop& desktop, const Element& control, std::string_view text,
                 std::optional<int> final_key, w::HWND host) {
    const auto code_points = lumenook::common::text::decode_utf8(text);
    if (std::any_of(code_points.begin(), code_points.end(), [](char32_t c) {
            return c != U'\r' && c != U'\n' && lumenook::common::text::is_control(c);
        })) {
        log.debug("focus_free: refused to type a text holding a control character");
        return false;
    }
    const auto hwnd = host != 0 ? host : host_window(control);
    if (hwnd == 0 || !desktop.win32()) {
        log.debug("focus_free: no HWND to post typing to");
        return false;
    }
    // Ctrl+A selects what the box holds; Backspace removes it.
    post(desktop, hwnd, WM_KEYDOWN, VK_CONTROL, 0);
    post_key(desktop, hwnd, VK_A);
    post(desktop, hwnd, WM_KEYUP, VK_CONTROL, 0);
    post_key(desktop, hwnd, VK_BACK);
    for (const char32_t cp : code_points)
        for (const auto unit : utf16_units(cp)) post(desktop, hwnd, WM_CHAR, unit, 0);
    if (final_key) post_key(desktop, hwnd, *final_key);
    return true;
}

std::optional<std::string> select_item(const Element& item) {
    try {
        auto pattern = uia::pattern_as<uia::SelectionItemPattern>(*item.raw);
        if (!pattern) return std::string("SelectionItem pattern not supported");
        pattern->Select();
        return std::nullopt;
    } catch (const uia::ComError& e) {
        return std::string(e.what());
    }
}

namespace {
struct Placement {
    std::int64_t own = 0;  // the element's own window handle
    uia::Rect rect{};
    int pid = 0;
    int cx() const { return (rect.left + rect.right) / 2; }
    int cy() const { return (rect.top + rect.bottom) / 2; }
};

tl::expected<Placement, std::string> placement_of(const Element& element) {
    if (!element.raw) return tl::unexpected(std::string("no control to click"));
    Placement p;
    try {
        p.own = element.raw->CurrentNativeWindowHandle();
        p.rect = element.raw->CurrentBoundingRectangle();
        p.pid = element.raw->CurrentProcessId();
    } catch (const uia::ComError& e) {
        return tl::unexpected(std::string("the control could not be read: ") + e.what());
    }
    return p;
}

// The messages of one gesture posted to the host window at the element's centre.
bool post_at_centre(const DrakeDesktop& desktop, const Element& element, std::initializer_list<std::pair<w::UINT, w::WPARAM>> messages) {
    const auto placed = placement_of(element);
    const auto host = host_window(element);
    if (!placed || host == 0 || !desktop.win32()) {
        log.debug("focus_free: no HWND or rectangle to post a click to");
        return false;
    }
    const auto client = desktop.win32()->ScreenToClient(host, placed->cx(), placed->cy());
    if (!client) return false;
    const w::LPARAM lparam = w::MAKELPARAM(client->first, client->second);
    for (const auto& [msg, wparam] : messages) post(desktop, host, msg, wparam, lparam);
    return true;
}
}  // namespace

bool post_click_at_centre(const DrakeDesktop& desktop, const Element& element) {
    return post_at_centre(desktop, element, {{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}});
}

bool post_double_click_at_centre(const DrakeDesktop& desktop, const Element& element) {
    return post_at_centre(desktop, element,
                          {{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}, {WM_LBUTTONDBLCLK, MK_LBUTTON}, {WM_LBUTTONUP, 0}});
}

tl::expected<void, std::string> guarded_click_at_centre(const DrakeDesktop& desktop, const Element& element) {
    const auto placed = placement_of(element);
    if (!placed) return tl::unexpected(placed.error());
    if (!desktop.win32()) return tl::unexpected(std::string("no window functions to click with"));
    const auto host = host_window(element);
    if (host == 0) return tl::unexpected(std::string("no window hosts the control"));
    const auto pid = placed->pid > 0 ? std::optional<ProcessId>(static_cast<ProcessId>(placed->pid)) : std::nullopt;
    if (!guarded_click(*desktop.win32(), host, placed->cx(), placed->cy(), pid))
        return tl::unexpected(std::string("another window is on top of the control; it was not clicked"));
    return {};
}

tl::expected<std::string, std::string> click_control(const DrakeDesktop& desktop, const Element& control) {
    const auto placed = placement_of(control);
    if (!placed) return tl::unexpected(placed.error());
    if (!desktop.win32()) return tl::unexpected(std::string("no window functions to click with"));
    if (placed->own != 0) {
        // Client coordinates of the control's own window: its centre.
        const auto& r = placed->rect;
        if (post_click(desktop, control, (r.right - r.left) / 2, (r.bottom - r.top) / 2)) return "posted";
    }
    if (auto clicked = guarded_click_at_centre(desktop, control); !clicked) return tl::unexpected(clicked.error());
    return "guarded";
}

tl::expected<std::string, std::string> press_at_centre(const DrakeDesktop& desktop, const Element& control) {
    const auto placed = placement_of(control);
    if (!placed) return tl::unexpected(placed.error());
    if (!desktop.win32()) return tl::unexpected(std::string("no window functions to click with"));
    if (host_window(control) == 0) return tl::unexpected(std::string("no window hosts the control"));
    if (post_click_at_centre(desktop, control)) return "posted";
    if (auto clicked = guarded_click_at_centre(desktop, control); !clicked) return tl::unexpected(clicked.error());
    return "guarded";
}

}  // namespace lumenook_desktop::automation::drake::focus_free

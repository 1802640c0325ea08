#include "lumenook_desktop/automation/drake/view_print/capture/zoom.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/log.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/native.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::zoom {

namespace {
namespace puia = platform::uia;
namespace w = platform::win32;
using native::CaptureError;

// Polls until `done` holds or the deadline passes; whether it held.
bool poll_until(const DrakeDesktop& desktop, double deadline, const std::function<bool()>& done) {
    for (;;) {
        if (done()) return true;
        if (steps::now(desktop) >= deadline) return false;
        steps::sleep(desktop, MENU_POLL_S);
    }
}

// The first visible pop-up menu other than `except`, waited for.
w::HWND wait_for_menu(const DrakeDesktop& desktop, w::HWND except = 0) {
    w::HWND found = 0;
    poll_until(desktop, steps::now(desktop) + MENU_TIMEOUT_S, [&] {
        for (const auto menu : native::visible_menus(*desktop.win32()))
            if (menu != except) {
                found = menu;
                return true;
            }
        return false;
    });
    if (!found) throw CaptureError("View/Print zoom menu did not open");
    return found;
}

std::string name_of(const Element& element) {
    try {
        return element.raw->CurrentName();
    } catch (const std::exception&) {
        return {};
    }
}

Element menu_item(const DrakeDesktop& desktop, w::HWND menu, const std::function<bool(const std::string&)>& wanted) {
    const auto& automation = desktop.uia()->automation;
    auto raw = automation ? automation->ElementFromHandle(menu) : nullptr;
    if (raw)
        for (const auto& item : uia_find::iter_descendants_by_control_type(desktop.element(std::move(raw)), "MenuItem"))
            if (wanted(name_of(item))) return item;
    throw CaptureError("View/Print zoom menu item not found");
}

using Invoke = timed_call::Pending<bool>;

Invoke invoke_in_background(const DrakeDesktop& desktop, const Element& item) {
    return Invoke::start(desktop.clock(), [raw = item.raw](std::stop_token) {
        auto pattern = puia::pattern_as<puia::InvokePattern>(*raw);
        if (!pattern) return false;
        pattern->Invoke();
        return true;
    });
}

// Each invoke waited for until the deadline; one still running is left to end on its own.
void wait_for_invokes(const DrakeDesktop& desktop, const std::vector<Invoke>& invokes, double deadline) {
    for (const auto& invoke : invokes) {
        const double left = std::max(0.0, deadline - steps::now(desktop));
        const auto outcome = invoke.wait(timed_call::seconds(invoke.call()->elapsed_seconds() + left));
        if (outcome.ending == timed_call::Ending::timed_out)
            log.warning("capture: a zoom menu invoke has not returned; leaving it to end on its own");
        else if (outcome.ending == timed_call::Ending::failed)
            log.debug("capture: a zoom menu invoke raised \u2014 {}", outcome.failure);
    }
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Presses the magnifier with posted button messages at its centre, in the toolbar's coordinates.
void press_magnifier(const DrakeDesktop& desktop, const Element& view_print) {
    const auto toolbar = uia_find::find_by_auto_id(view_print, PAGE_TOOLBAR_AID);
    if (!toolbar) throw CaptureError("View/Print page toolbar not found");
    std::vector<puia::ElementPtr> buttons;
    try {
        buttons = uia_find::raw_children(*toolbar);
    } catch (const std::exception& e) {
        throw CaptureError(std::string("View/Print page toolbar could not be read: ") + e.what());
    }
    if (buttons.size() <= static_cast<std::size_t>(ZOOM_BUTTON_INDEX)) throw CaptureError("View/Print zoom button not found");
    const auto bar = toolbar->raw->CurrentBoundingRectangle();
    const auto button = buttons[ZOOM_BUTTON_INDEX]->CurrentBoundingRectangle();
    const auto at = w::MAKELPARAM((button.left + button.right) / 2 - bar.left, (button.top + button.bottom) / 2 - bar.top);
    auto& win32 = *desktop.win32();
    const auto hwnd = native::hwnd_of(*toolbar);
    win32.PostMessageW(hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, at);
    win32.PostMessageW(hwnd, w::WM_LBUTTONUP, 0, at);
}
}  // namespace

void set_zoom(const DrakeDesktop& desktop, const Element& view_print, w::HWND pane, const std::string& level) {
    auto& win32 = *desktop.win32();
    const auto window = native::hwnd_of(view_print);
    const int width_before = native::scroll_info(win32, pane, w::SB_HORZ).nMax;
    press_magnifier(desktop, view_print);
    const double deadline = steps::now(desktop) + RENDER_TIMEOUT_S;
    const auto first = wait_for_menu(desktop);

    std::vector<Invoke> invokes;
    try {
        const auto item = menu_item(desktop, first, [](const std::string& name) { return name.rfind(ZOOM_ITEM_PREFIX, 0) == 0; });
        if (ends_with(name_of(item), "(" + level + ")")) {
            log.info("capture: the preview is at {} already", level);
            win32.PostMessageW(window, w::WM_CANCELMODE, 0, 0);
            return;
        }
        invokes.push_back(invoke_in_background(desktop, item));
        const auto submenu = wait_for_menu(desktop, first);
        invokes.push_back(invoke_in_background(desktop, menu_item(desktop, submenu, [&](const std::string& name) { return name == level; })));
    } catch (...) {
        win32.PostMessageW(window, w::WM_CANCELMODE, 0, 0);
        wait_for_invokes(desktop, invokes, steps::now(desktop) + MENU_TIMEOUT_S);
        throw;
    }

    const bool closed = poll_until(desktop, deadline, [&] { return native::visible_menus(win32).empty(); });
    wait_for_invokes(desktop, invokes, deadline);
    const bool rendered = closed && poll_until(desktop, deadline, [&] {
        return native::scroll_info(win32, pane, w::SB_HORZ).nMax != width_before;
    });
    if (!rendered) log.warning("capture: the {} zoom did not visibly take effect; capturing the preview as it is", level);
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::zoom

#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

#include <vector>

#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/view_print/aids.hpp"
#include "lumenook_desktop/automation/drake/view_print/log.hpp"

namespace lumenook_desktop::automation::drake::view_print::steps {

namespace {
namespace puia = platform::uia;
namespace w = platform::win32;
namespace su = return_setup::uia;

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

std::string name_of(const Element& element) {
    try {
        return element.raw->CurrentName();
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

double now(const DrakeDesktop& desktop) { return su::now_seconds(desktop); }
void sleep(const DrakeDesktop& desktop, double seconds) { su::sleep_seconds(desktop, seconds); }

MaybeElement top_level_window(const DrakeDesktop& desktop, const std::string& fragment) {
    auto* win32 = desktop.win32();
    const auto& automation = desktop.uia()->automation;
    if (!win32 || !automation) return std::nullopt;
    try {
        for (const auto hwnd : win32->EnumWindows()) {
            if (!win32->IsWindowVisible(hwnd)) continue;
            if (win32->GetWindowTextW(hwnd).find(fragment) == std::string::npos) continue;
            if (auto raw = automation->ElementFromHandle(hwnd)) return desktop.element(std::move(raw));
        }
    } catch (const std::exception& e) {
        log.debug("view/print: window list failed \u2014 {}", e.what());
    }
    return std::nullopt;
}

MaybeElement wait_for_window(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& fragment,
                             double deadline) {
    for (int pass = 0;; ++pass) {
        if (auto found = top_level_window(desktop, fragment)) return found;
        if (root && pass % FULL_LOOKUP_EVERY_N_PASSES == 0)
            if (auto found = uia_find::find_by_name_substring(root, fragment, {"Window"})) return found;
        if (now(desktop) >= deadline) break;
        sleep(desktop, POLL_INTERVAL);
    }
    return root ? uia_find::find_by_name_substring(root, fragment, {"Window"}) : std::nullopt;
}

bool click_toolbar(const DrakeDesktop& desktop, const Element& window, const std::string& name) {
    auto button = uia_find::find_by_name(window, name, {"Button"});
    if (!button) button = uia_find::find_by_name(window, name, {"SplitButton"});
    if (!button) {
        log.warning("view/print: toolbar button '{}' not found by a native search; walking the buttons", name);
        for (const char* type : {"Button", "SplitButton"}) {
            for (const auto& candidate : uia_find::iter_descendants_by_control_type(window, type))
                if (trimmed(name_of(candidate)) == name) {
                    button = candidate;
                    break;
                }
            if (button) break;
        }
    }
    if (!button) {
        log.warning("view/print: toolbar button '{}' not found", name);
        return false;
    }
    if (su::activate(desktop, *button)) return true;
    log.warning("view/print: could not activate toolbar button '{}'", name);
    return false;
}

bool force_foreground(const DrakeDesktop& desktop, const Element& window) {
    auto* win32 = desktop.win32();
    if (!win32) return false;
    try {
        const auto target = static_cast<w::HWND>(window.raw->CurrentNativeWindowHandle());
        if (!target) return false;
        if (win32->GetForegroundWindow() == target) return true;
        const auto target_thread = win32->GetWindowThreadId(target);
        const auto front = win32->GetForegroundWindow();
        std::vector<std::uint32_t> attached;
        for (const auto id : {front ? win32->GetWindowThreadId(front) : 0U, win32->GetCurrentThreadId()})
            if (id != 0 && id != target_thread && win32->AttachThreadInput(id, target_thread, true)) attached.push_back(id);
        win32->ShowWindow(target, w::SW_RESTORE);
        win32->BringWindowToTop(target);
        win32->SetForegroundWindow(target);
        for (const auto id : attached) win32->AttachThreadInput(id, target_thread, false);
        sleep(desktop, FOREGROUND_SETTLE_SECONDS);
        return win32->GetForegroundWindow() == target;
    } catch (const std::exception& e) {
        log.debug("view/print: could not bring a window to the front \u2014 {}", e.what());
        return false;
    }
}

MaybeElement ensure_view_print_open(const DrakeDesktop& desktop, const MaybeElement& root, const MaybeElement& menu,
                                    double deadline) {
    if (auto open = top_level_window(desktop, VIEW_PRINT_TITLE)) return open;
    const auto icon = uia_find::find_by_auto_id(menu ? menu : root, VIEW_MENU_ICON_AID);
    if (!icon) {
        log.warning("view/print: the View icon is not on the Data Entry menu");
        return std::nullopt;
    }
    if (!su::activate(desktop, *icon)) return std::nullopt;
    return wait_for_window(desktop, root, VIEW_PRINT_TITLE, deadline);
}

bool select_tree_item(const DrakeDesktop& desktop, const Element& item) {
    try {
        if (auto pattern = puia::pattern_as<puia::SelectionItemPattern>(*item.raw)) {
            pattern->Select();
            return true;
        }
    } catch (const std::exception& e) {
        log.debug("view/print: selecting a tree item raised \u2014 {}", e.what());
    }
    return su::activate(desktop, item);
}

bool select_form_1040(const DrakeDesktop& desktop, const Element& window) {
    const auto tree = uia_find::find_by_auto_id(window, FORMS_TREE_AID);
    const Element& under = tree ? *tree : window;
    auto item = uia_find::find_by_name(under, FORM_1040_NODE, {"TreeItem"});
    if (!item) {
        for (const auto& candidate : uia_find::iter_descendants_by_control_type(under, "TreeItem"))
            if (trimmed(name_of(candidate)) == FORM_1040_NODE) {
                item = candidate;
                break;
            }
        if (item) log.warning("view/print: the Form 1040 item was found only by walking the tree");
    }
    if (!item) return false;
    if (select_tree_item(desktop, *item)) return true;
    log.warning("view/print: could not select the Form 1040 item");
    return false;
}

void close_view_print(const DrakeDesktop& desktop, const Element& window) {
    if (click_toolbar(desktop, window, EXIT_TOOLBAR_NAME)) return;
    try {
        if (auto pattern = puia::pattern_as<puia::WindowPattern>(*window.raw)) pattern->Close();
    } catch (const std::exception& e) {
        log.debug("view/print: closing the window raised \u2014 {}", e.what());
    }
}

bool close_view_print_if_open(const DrakeDesktop& desktop, const MaybeElement& root) {
    auto window = top_level_window(desktop, VIEW_PRINT_TITLE);
    if (!window && root) window = uia_find::find_by_name_substring(root, VIEW_PRINT_TITLE, {"Window"});
    if (!window) return false;
    log.info("view/print: a View/Print window is open; closing it");
    if (click_toolbar(desktop, *window, EXIT_TOOLBAR_NAME)) return true;
    log.warning("view/print: could not click Exit on the open View/Print window");
    return false;
}

}  // namespace lumenook_desktop::automation::drake::view_print::steps

#include "lumenook_desktop/automation/drake/surface/pickers.hpp"

#include <set>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/surface/log.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/surface/win32.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::surface {

namespace w = platform::win32;

namespace {

struct Found {
    MaybeElement element{};
    const char* strategy = "all_strategies_missed";
};

Found by_title(const Element& root, const std::string& title, bool fast) {
    if (auto hit = uia_find::find_by_name_substring(root, title, {"Window"})) return {hit, "title"};
    if (fast && uia_find::substring_matching_available()) return {};
    try {
        for (const auto& window : uia_find::iter_descendants_by_control_type(root, "Window")) {
            const auto text = connection::_safe_window_title(window);
            if (!contains_ignoring_case(text, title)) continue;
            log.warning("_find_selection_window: found {} only by enumerating windows \u2014 the native substring "
                        "condition missed it",
                        title_for_log(text));
            return {window, "title"};
        }
    } catch (const std::exception& e) {
        log.debug("_find_selection_window error: {}", e.what());
    }
    return {};
}

Found by_menu_children(const Element& menu, const std::string& title,
                       const std::optional<std::vector<Element>>& children) {
    try {
        const auto listed = children ? *children : connection::menu_children(menu);
        for (const auto& child : listed) {
            if (uia_find::control_type(child) != "Window") continue;
            if (contains_ignoring_case(window_text(child), title)) return {child, "menu_child_title"};
            if (find_aid(child, MULTI_INSTANCE_GRID_AID, PICKER_GRID_DEPTH)) return {child, "menu_child_grid"};
        }
    } catch (const std::exception& e) {
        log.debug("find_existing_forms_picker: menu children scan failed \u2014 {}", e.what());
    }
    return {};
}

Found by_open_button(const DrakeDesktop& desktop, const Element& root) {
    const auto button = find_aid(root, MULTI_INSTANCE_OPEN_AID, OPEN_BUTTON_DEPTH);
    if (!button) return {};
    try {
        const auto walker = desktop.uia()->automation->RawViewWalker();
        auto current = button->raw;
        for (int level = 0; level < OPEN_BUTTON_CLIMB && walker; ++level) {
            current = walker->GetParentElement(current);
            if (!current) break;
            const auto parent = desktop.element(current);
            if (uia_find::control_type(parent) == "Window") return {parent, "open_button_ancestor"};
        }
    } catch (const std::exception&) {
        // An unreadable parent stops the climb.
    }
    return {button, "open_button"};
}

Found search(const DrakeDesktop& desktop, const Element& menu, const std::string& title, bool fast, bool gate,
             const std::optional<std::vector<Element>>& children) {
    if (gate && !win32_picker_candidate(desktop, title)) return {{}, "win32_no_candidate"};
    const auto root = search_root(desktop, menu);
    if (auto found = by_title(root, title, fast); found.element) return found;
    if (auto found = by_menu_children(menu, title, children); found.element) return found;
    return by_open_button(desktop, root);
}
}  // namespace

MaybeElement find_existing_forms_picker(const DrakeDesktop& desktop, const Element& menu, const std::string& title,
                                        bool fast, bool win32_gate,
                                        const std::optional<std::vector<Element>>& children) {
    const double start = monotonic_seconds(*desktop.clock());
    const auto found = search(desktop, menu, title, fast, win32_gate, children);
    const double took = monotonic_seconds(*desktop.clock()) - start;
    const char* verdict = found.element ? "found" : "absent";
    if (took >= PICKER_SEARCH_SLOW_SECONDS)
        log.info("find_existing_forms_picker: {} via {} in {:.2f}s", verdict, found.strategy, took);
    else
        log.debug("find_existing_forms_picker: {} via {} in {:.2f}s", verdict, found.strategy, took);
    return found.element;
}

int close_existing_forms_pickers(const DrakeDesktop& desktop, const Element& menu, const std::string& title) {
    if (!win32_picker_candidate(desktop, title)) {
        log.debug("close_existing_forms_pickers: no Win32 window titled '{}' \u2014 skipping UIA scan", title);
        return 0;
    }
    std::set<w::HWND> protected_handles;
    for (const auto hwnd : {connection::get_hwnd(menu), connection::get_hwnd(search_root(desktop, menu))})
        if (hwnd != 0) protected_handles.insert(hwnd);
    std::set<w::HWND> escaped;
    int closed = 0;
    const auto settle = timed_call::seconds(PICKER_CLOSE_SETTLE);
    for (int pass = 0; pass < MAX_PICKERS_TO_CLOSE; ++pass) {
        const auto picker = find_existing_forms_picker(desktop, menu, title);
        if (!picker) break;
        const auto hwnd = connection::get_hwnd(picker);
        if (hwnd == 0 || protected_handles.contains(hwnd)) {
            log.debug("close_existing_forms_pickers: refusing to close hwnd={} (Drake shell)", hwnd);
            break;
        }
        if (escaped.contains(hwnd)) {
            log.warning("close_existing_forms_pickers: picker hwnd={} survived ESC \u2014 posting WM_CLOSE", hwnd);
            if (auto* win32 = desktop.win32()) win32->PostMessageW(hwnd, w::WM_CLOSE, 0, 0);
            desktop.clock()->sleep_for(settle);
            break;
        }
        log.info("surface: closing Existing Forms picker hwnd={}", hwnd);
        connection::post_escape(desktop, hwnd);
        escaped.insert(hwnd);
        ++closed;
        desktop.clock()->sleep_for(settle);
    }
    return closed;
}

}  // namespace lumenook_desktop::automation::drake::surface

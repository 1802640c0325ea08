#include "lumenook_desktop/automation/drake/return_close/calc_results.hpp"

#include <exception>
#include <cctype>
#include <optional>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/return_close/aids.hpp"
#include "lumenook_desktop/automation/drake/return_close/uia.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_close {

namespace {
const logging::Logger calc_results_log{"lumenook_desktop.automation.drake.return_close.calc_results"};

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool has(const std::string& text, const std::string& fragment) {
    return lower(text).find(lower(fragment)) != std::string::npos;
}

MaybeElement find_dialog(const DrakeDesktop& desktop) {
    const auto windows = dialogs::enumerate_top_level_windows(desktop.win32());
    const auto pid = dialogs::find_drake_process_id(windows);
    const auto drakes = dialogs::windows_of(windows, pid);
    const auto element_of = [&](platform::win32::HWND hwnd) -> MaybeElement {
        try {
            if (auto raw = desktop.uia()->automation->ElementFromHandle(static_cast<std::int64_t>(hwnd)))
                return desktop.element(raw);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    for (const auto& w : drakes)
        if (has(w.title, CALCULATION_RESULTS_TITLE_FRAGMENT) && has(w.title, "drake")) return element_of(w.hwnd);
    for (const auto& w : drakes) {
        if (lower(w.title).rfind(lower(dialogs::DRAKE_TITLE_PREFIX), 0) != 0) continue;
        const auto root = element_of(w.hwnd);
        const auto children = uia_find::descendants(root, "calculation results", /*verify_empty=*/false, "Window");
        for (const auto& child : children.items)
            if (has(connection::_safe_window_title(child), CALCULATION_RESULTS_TITLE_FRAGMENT)) return child;
    }
    return std::nullopt;
}
}  // namespace

bool dismiss_calculation_results_if_present(const DrakeDesktop& desktop) {
    if (!desktop.has_win32() || !desktop.has_uia()) return true;
    const auto dialog = find_dialog(desktop);
    if (!dialog) return true;
    calc_results_log.info("return close: Drake shows {}", title_for_log(connection::_safe_window_title(dialog)));
    auto button = uia_find::find_by_auto_id(dialog, CALCULATION_RESULTS_CONTINUE_AID);
    if (!button) button = uia_find::find_by_name(dialog, CALCULATION_RESULTS_CONTINUE_NAME, {"Button"});
    if (!button) {
        calc_results_log.warning("return close: Calculation Results has no Continue button");
        return false;
    }
    if (!activate(desktop, *button)) {
        calc_results_log.warning("return close: could not press Continue on Calculation Results");
        return false;
    }
    const double deadline = return_setup::uia::now_seconds(desktop) + CALCULATION_RESULTS_GONE_TIMEOUT;
    while (return_setup::uia::now_seconds(desktop) < deadline) {
        if (!uia_find::element_alive(dialog)) return true;
        return_setup::uia::sleep_seconds(desktop, CLOSE_RETURN_POLL_INTERVAL);
    }
    if (!uia_find::element_alive(dialog)) return true;
    calc_results_log.warning("return close: Calculation Results stayed up after Continue");
    return false;
}

}  // namespace lumenook_desktop::automation::drake::return_close

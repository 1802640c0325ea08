#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"

#include <exception>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/click_guard.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watch_specs.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger dismissal_log{"lumenook_desktop.automation.drake.dialogs.dismissal"};

// Whether the window is still there to be pressed.
bool window_exists(const DrakeDesktop& desktop, const Element& window) {
    const auto hwnd = native_handle(window);
    if (hwnd != 0 && desktop.win32()) return desktop.win32()->IsWindow(hwnd);
    return uia_find::element_alive(window);
}

bool may_act(const DrakeDesktop& desktop, const Element& window, const std::stop_token& abort) {
    return !abort.stop_requested() && window_exists(desktop, window);
}

// The window's Button descendants; empty when the walk fails.
std::vector<Element> buttons_of(const Element& window, const char* who) {
    if (auto found = uia_find::find_all_by_control_type(window, "Button")) return std::move(*found);
    dismissal_log.debug("{}: descendant walk failed \u2014 Button enumeration unavailable", who);
    return {};
}

MaybeElement button_by_auto_id(const Element& window, const std::string& auto_id) {
    for (const auto& button : buttons_of(window, "dismiss_dialog_to_exit")) {
        try {
            if (uia_find::searched_automation_id(*button.raw) == auto_id) return button;
        } catch (const std::exception& e) {
            dismissal_log.debug("dismiss_dialog_to_exit: descendant walk failed \u2014 {}", e.what());
        }
    }
    return std::nullopt;
}

MaybeElement button_by_name(const DrakeDesktop& desktop, const Element& window, const std::string& name) {
    const std::string wanted = lumenook::common::case_fold(trim_text(name));
    if (wanted.empty()) return std::nullopt;
    for (const auto& button : buttons_of(window, "dismiss_informational_dialog")) {
        std::string label;
        try {
            label = trim_text(window_text(desktop, button));
        } catch (const std::exception&) {
            continue;  // a button whose label cannot be read is skipped
        }
        if (lumenook::common::case_fold(label) == wanted) return button;
    }
    return std::nullopt;
}
}  // namespace

bool activate_button(const DrakeDesktop& desktop, const Element& window, const Element& button, std::stop_token abort) {
    std::string failure = "no way to press it";
    try {
        if (auto invoke = uia::pattern_as<uia::InvokePattern>(*button.raw)) {
            if (!may_act(desktop, window, abort)) return false;
            invoke->Invoke();
            return true;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    try {
        auto* win32 = desktop.win32();
        const auto window_hwnd = native_handle(window);
        if (win32 && window_hwnd != 0) {
            const auto r = button.raw->CurrentBoundingRectangle();
            const int x = (r.left + r.right) / 2;
            const int y = (r.top + r.bottom) / 2;
            if (!may_act(desktop, window, abort)) return false;
            if (guarded_click(*win32, window_hwnd, x, y, drake_pid(desktop))) return true;
            failure = "the click guard refused the click";
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    dismissal_log.debug("dismiss_dialog_to_exit: activate failed \u2014 {}", failure);
    return false;
}

bool run_with_timeout(const DrakeDesktopPtr& desktop, std::function<bool(std::stop_token abort)> action, double budget) {
    const auto outcome = timed_call::run<bool>(desktop->clock(), timed_call::seconds(budget), std::move(action));
    switch (outcome.ending) {
        case timed_call::Ending::timed_out:
            dismissal_log.warning("dismiss_dialog_to_exit: timed out after {}s", seconds_text(budget));
            return false;
        case timed_call::Ending::failed:
            dismissal_log.debug("dismiss_dialog_to_exit: action failed \u2014 {}", outcome.failure);
            return false;
        case timed_call::Ending::finished: break;
    }
    return outcome.value.value_or(false);
}

bool dismiss_dialog_to_exit(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog) {
    if (!dialog.cleanup_dismiss_auto_id || !desktop->has_uia()) return false;
    return run_with_timeout(
        desktop,
        [desktop, dialog](std::stop_token abort) {
            const std::string exit_id = *dialog.cleanup_dismiss_auto_id;
            const std::string window_class = dialog.class_name.empty() ? DEFAULT_EXIT_WINDOW_CLASS : dialog.class_name;
            const DialogRule* rule = find_rule(dialog.rule_id);
            std::vector<TopLevelWindow> windows;
            try {
                windows = drake_top_level_windows(
                    *desktop, [&](const WindowInfo& info) { return info.class_name == window_class; });
            } catch (const std::exception& e) {
                dismissal_log.debug("dismiss_dialog_to_exit: window enum failed \u2014 {}", e.what());
                return false;
            }
            const std::string title = trim_text(dialog.title);
            for (const auto& [info, window] : windows) {
                std::string text;
                try {
                    text = trim_text(window_text(*desktop, window));
                } catch (const std::exception&) {
                    continue;
                }
                if (!title.empty() && text != title) continue;
                // A prompt of the same title and class that does not show the rule's sentence is another
                // question ("Do you want to save…"); its Cancel is not ours to press.
                if (rule && rule->text_contains && !child_texts_contain(desktop->win32(), info.hwnd, *rule->text_contains))
                    continue;
                const auto button = button_by_auto_id(window, exit_id);
                if (!button || !activate_button(*desktop, window, *button, abort)) continue;
                dismissal_log.info("dismiss_dialog_to_exit: exited screen via auto_id={} rule={}", exit_id, dialog.rule_id);
                return true;
            }
            dismissal_log.warning("dismiss_dialog_to_exit: exit button auto_id={} not found for rule={}", exit_id, dialog.rule_id);
            return false;
        },
        DISMISS_TIMEOUT_SECONDS);
}

bool dismiss_informational_dialog(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog, const MaybeElement& root) {
    if (!dialog.auto_dismiss_button_name || !desktop->has_uia()) return false;
    return run_with_timeout(
        desktop,
        [desktop, dialog, root](std::stop_token abort) {
            const DialogRule* rule = find_rule(dialog.rule_id);
            if (!rule) return false;
            const std::string name = *dialog.auto_dismiss_button_name;
            bool pressed = false;
            iter_candidate_windows(desktop, root, [&](const Candidate& candidate) {
                // The press lands on the window that matched, not on a button of that name elsewhere.
                if (!rule->matches(candidate.snapshot)) return false;
                const auto button = button_by_name(*desktop, candidate.window, name);
                if (!button || !activate_button(*desktop, candidate.window, *button, abort)) return false;
                dismissal_log.info("dismiss_informational_dialog: acknowledged rule={} via '{}'", dialog.rule_id, name);
                pressed = true;
                return true;
            });
            if (!pressed) dismissal_log.warning("dismiss_informational_dialog: button '{}' not found for rule={}", name, dialog.rule_id);
            return pressed;
        },
        DISMISS_TIMEOUT_SECONDS);
}

}  // namespace lumenook_desktop::automation::drake::dialogs

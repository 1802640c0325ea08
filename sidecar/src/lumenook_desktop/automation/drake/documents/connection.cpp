#include "lumenook_desktop/automation/drake/documents/connection.hpp"

#include <exception>
#include <regex>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace uia = platform::uia;

namespace {
const logging::Logger connection_log{"lumenook_desktop.automation.drake.documents.connection"};
constexpr double CONNECT_POLL_SECONDS = 0.25;

bool is_documents_title(const std::string& title) {
    static const std::regex pattern(DOCUMENTS_TITLE_PATTERN);
    return std::regex_search(title, pattern, std::regex_constants::match_continuous);
}

MaybeElement find_documents_window(const DrakeDesktop& desktop) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto children = automation->GetRootElement()->FindAll(uia::TreeScope::Children, automation->CreateTrueCondition());
        const int length = children ? children->Length() : 0;
        for (int i = 0; i < length; ++i) {
            auto raw = children->GetElement(i);
            if (raw && is_documents_title(raw->CurrentName())) return desktop.element(std::move(raw));
        }
    } catch (const std::exception& e) {
        connection_log.debug("find_documents_window: lookup failed \u2014 {}", e.what());
    }
    return std::nullopt;
}

// One press of the launch button; an empty answer is a press delivered.
std::optional<std::string> press(const Element& button) {
    try {
        auto invoke = uia::pattern_as<uia::InvokePattern>(*button.raw);
        if (!invoke) return std::string("the button offers no Invoke");
        invoke->Invoke();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

DocumentsConnection launch_and_connect(const DrakeDesktop& desktop) {
    const auto drake = connection::connect_to_drake(desktop);
    if (!drake.ok || !drake.window)
        return {false, drake.error.empty() ? "Could not connect to Drake Tax to launch Drake Documents." : drake.error, {}};
    if (!connection::focus_window(desktop, *drake.window))
        connection_log.info("ensure_drake_documents_open: Windows refused to bring Drake Tax forward");
    auto& clock = *desktop.clock();
    bool pressed = false;
    for (int attempt = 1; attempt <= LAUNCH_PRESSES && !pressed; ++attempt) {
        // A press that raised may still have launched: look before pressing again.
        if (attempt > 1)
            if (auto quick = connect_to_drake_documents(desktop, QUICK_CONNECT_SECONDS); quick.ok) return quick;
        const auto button = find_by_aid(drake.window, LAUNCH_BUTTON_AID);
        if (!button)
            return {false, "Could not find the Drake Tax toolbar button to launch Drake Documents (MainWindow_ButtonToolsDocs).", {}};
        if (const auto failed = press(*button)) {
            connection_log.warning("ensure_drake_documents_open: launch press {} failed \u2014 {}", attempt, *failed);
            if (attempt < LAUNCH_PRESSES) clock.sleep_for(timed_call::seconds(PRESS_PAUSE_SECONDS));
        } else {
            pressed = true;
        }
    }
    if (!pressed) {
        if (auto quick = connect_to_drake_documents(desktop, QUICK_CONNECT_SECONDS); quick.ok) return quick;
        return {false, "Could not open Drake Documents from Drake Tax. Make sure Drake Tax is open and not minimized, then try again.", {}};
    }
    const auto deadline = clock.now() + timed_call::seconds(LAUNCH_WAIT_SECONDS);
    for (;;) {
        if (auto quick = connect_to_drake_documents(desktop, QUICK_CONNECT_SECONDS); quick.ok) return quick;
        if (clock.now() >= deadline) return {false, "Timed out waiting for Drake Documents 2025 to open.", {}};
        clock.sleep_for(timed_call::seconds(LAUNCH_POLL_SECONDS));
    }
}
}  // namespace

DocumentsConnection connect_to_drake_documents(const DrakeDesktop& desktop, std::optional<double> budget) {
    if (!desktop.has_uia()) return {false, MSG_NO_UIA, {}};
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(budget.value_or(FULL_CONNECT_SECONDS));
    for (;;) {
        if (auto window = find_documents_window(desktop)) {
            if (!connection::focus_window(desktop, *window))
                connection_log.info("connect_to_drake_documents: Windows refused to bring Drake Documents forward");
            return {true, "", std::move(window)};
        }
        if (clock.now() >= deadline) return {false, MSG_NOT_OPEN, {}};
        clock.sleep_for(timed_call::seconds(CONNECT_POLL_SECONDS));
    }
}

DocumentsConnection ensure_drake_documents_open(const DrakeDesktop& desktop) {
    if (!desktop.has_uia()) return {false, MSG_NO_UIA, {}};
    if (auto quick = connect_to_drake_documents(desktop, QUICK_CONNECT_SECONDS); quick.ok) return quick;
    return launch_and_connect(desktop);
}

bool close_drake_documents(const DrakeDesktop& desktop, const Element& window, double budget) {
    const auto hwnd = connection::get_hwnd(window);
    if (hwnd == 0) {
        connection_log.warning("close_drake_documents: the window has no handle");
        return false;
    }
    try {
        auto pattern = uia::pattern_as<uia::WindowPattern>(*window.raw);
        if (!pattern) throw uia::ComError(uia::E_NOTIMPL, "no Window pattern");
        pattern->Close();
    } catch (const std::exception& e) {
        connection_log.warning("close_drake_documents: Close failed \u2014 {}", e.what());
        return false;
    }
    if (connection::wait_for_window_closed(desktop, hwnd, budget)) return true;
    connection_log.warning("close_drake_documents: hwnd={} still there after {}s", hwnd, budget);
    return false;
}

DocumentsConnection restart_drake_documents(const DrakeDesktop& desktop) {
    auto running = connect_to_drake_documents(desktop, QUICK_CONNECT_SECONDS);
    if (!running.ok) {
        connection_log.info("restart_drake_documents: not running \u2014 launching");
    } else if (!close_drake_documents(desktop, *running.window)) {
        connection_log.warning("restart_drake_documents: the window would not close \u2014 the run may inherit its state");
        return running;
    }
    return ensure_drake_documents_open(desktop);
}

std::optional<bool> read_login_prompt(const Element& window) {
    // Its stale copies keep the text they had when they were left behind.
    const auto button = find_live_by_aid(window, LOGIN_BUTTON_AID);
    if (!button) return false;
    try {
        const auto text = lumenook::common::case_fold(lumenook::common::text::trim_white_space(button->raw->CurrentName()));
        if (text != "login") return false;
        return !button->raw->CurrentIsOffscreen() && button->raw->CurrentIsEnabled();
    } catch (const std::exception& e) {
        connection_log.debug("read_login_prompt: the sign-in button could not be read \u2014 {}", e.what());
        return std::nullopt;
    }
}

bool portals_login_prompt_visible(const Element& window) { return read_login_prompt(window).value_or(false); }

}  // namespace lumenook_desktop::automation::drake::documents

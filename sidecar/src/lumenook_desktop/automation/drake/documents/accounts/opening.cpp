#include "lumenook_desktop/automation/drake/documents/accounts/opening.hpp"

#include <exception>
#include <string>

#include <common/detached_thread.hpp>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::accounts {

namespace uia = platform::uia;

namespace {
const logging::Logger opening_log{"lumenook_desktop.automation.drake.documents.accounts.opening"};
constexpr double CLOSED_HANDLE_WAIT_SECONDS = 0.25;

// Presses the icon off the operation's thread: the call blocks until Drake gives it up. The thread
// owns its copy of the element (and through it the automation client), nothing else.
bool press_person_icon(const Element& icon) {
    const auto started = lumenook::common::start_detached_thread(
        [icon] { focus_free::do_default_action(icon); }, "person-icon");
    if (!started) {
        opening_log.error("open_account_list: could not start the press's thread \u2014 {}", started.error());
        return false;
    }
    return true;
}
}  // namespace

MaybeElement find_account_list_window(const DrakeDesktop& desktop) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto children = automation->GetRootElement()->FindAll(uia::TreeScope::Children, automation->CreateTrueCondition());
        const int length = children ? children->Length() : 0;
        MaybeElement by_title;
        for (int i = 0; i < length; ++i) {
            auto raw = children->GetElement(i);
            if (!raw) continue;
            if (raw->CurrentAutomationId() == CLIENT_LIST_AID) return desktop.element(std::move(raw));
            if (by_title) continue;
            // The real title carries a trademark sign after the prefix.
            const auto title = raw->CurrentName();
            if (title.starts_with(CLIENT_LIST_TITLE_PREFIX) && title.find("Documents") == std::string::npos)
                by_title = desktop.element(std::move(raw));
        }
        return by_title;
    } catch (const std::exception& e) {
        opening_log.debug("find_account_list_window: enumeration failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

MaybeElement open_account_list(const DrakeDesktop& desktop, const Element& documents_window) {
    if (auto open = find_account_list_window(desktop)) {
        opening_log.info("open_account_list: the Client List is already open");
        return open;
    }
    const auto icon = find_live_by_aid(documents_window, PERSON_ICON_AID);
    if (!icon) {
        opening_log.info("open_account_list: no {} under the Drake Documents window", PERSON_ICON_AID);
        return std::nullopt;
    }
    if (!press_person_icon(*icon)) return std::nullopt;
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(OPEN_WAIT_SECONDS);
    while (clock.now() < deadline) {
        clock.sleep_for(timed_call::seconds(OPEN_POLL_SECONDS));
        if (auto opened = find_account_list_window(desktop)) return opened;
    }
    opening_log.info("open_account_list: the Client List did not open within {}s", OPEN_WAIT_SECONDS);
    return std::nullopt;
}

bool close_account_list(const DrakeDesktop& desktop, const Element& settings_window) {
    const auto hwnd = connection::get_hwnd(settings_window);
    const auto exits = find_buttons_by_text(settings_window, CLIENT_LIST_EXIT_TEXT);
    if (!exits.empty()) {
        focus_free::do_default_action(exits.front());
    } else {
        opening_log.warning("close_account_list: no {} button \u2014 closing the window directly", CLIENT_LIST_EXIT_TEXT);
        try {
            auto pattern = uia::pattern_as<uia::WindowPattern>(*settings_window.raw);
            if (!pattern) throw uia::ComError(uia::E_NOTIMPL, "no Window pattern");
            pattern->Close();
        } catch (const std::exception& e) {
            opening_log.error("close_account_list: Close failed \u2014 {}", e.what());
        }
    }
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(CLOSE_WAIT_SECONDS);
    for (;;) {
        if (!find_account_list_window(desktop)) return true;
        if (clock.now() >= deadline) break;
        clock.sleep_for(timed_call::seconds(CLOSE_POLL_SECONDS));
    }
    if (hwnd != 0 && connection::wait_for_window_closed(desktop, hwnd, CLOSED_HANDLE_WAIT_SECONDS)) return true;
    opening_log.warning("close_account_list: the Client List is still open after {}s", CLOSE_WAIT_SECONDS);
    return false;
}

}  // namespace lumenook_desktop::automation::drake::documents::accounts

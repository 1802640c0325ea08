#include "lumenook_desktop/automation/drake/connection/finding.hpp"

#include <exception>
#include <regex>
#include <string>

#include "lumenook_desktop/automation/drake/connection/anchors.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::connection {

namespace uia = platform::uia;

namespace {
const logging::Logger finding_log{"lumenook_desktop.automation.drake.connection.finding"};

// The title attach: the first visible top-level window matching the pattern that belongs to a process.
std::optional<DrakeApplication> application_by_title(const std::vector<dialogs::WindowInfo>& windows) {
    for (const auto& info : windows)
        if (info.pid != 0 && matches_drake_title_pattern(info.title)) return DrakeApplication{info.pid};
    return std::nullopt;
}
}  // namespace

bool matches_drake_title_pattern(std::string_view title) {
    static const std::regex pattern(DRAKE_TITLE_PATTERN);
    return std::regex_search(title.begin(), title.end(), pattern, std::regex_constants::match_continuous);
}

std::optional<DrakeApplication> _connect_drake_application(const DrakeDesktop& desktop, double budget) {
    auto* win32 = desktop.win32();
    const auto windows = dialogs::enumerate_top_level_windows(win32);
    if (const auto pid = dialogs::find_drake_process_id(windows)) return DrakeApplication{*pid};
    finding_log.debug("_connect_drake_application: no Drake PID visible \u2014 connecting by title");
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(budget);
    for (auto listed = windows;; listed = dialogs::enumerate_top_level_windows(win32)) {
        if (auto application = application_by_title(listed)) return application;
        if (clock.now() >= deadline) return std::nullopt;
        clock.sleep_for(timed_call::seconds(ANCHOR_RETRY_INTERVAL));
    }
}

std::vector<Element> _list_drake_top_level_windows(const DrakeDesktop& desktop, const DrakeApplication& application) {
    std::vector<Element> candidates;
    if (!desktop.has_uia()) return candidates;
    const auto windows = dialogs::windows_of(dialogs::enumerate_top_level_windows(desktop.win32()), application.pid);
    for (const auto& info : windows) {
        if (info.hwnd == 0 || info.title.find(DRAKE_TITLE_MARKER) == std::string::npos) continue;
        try {
            if (auto raw = desktop.uia()->automation->ElementFromHandle(info.hwnd))
                candidates.push_back(desktop.element(std::move(raw)));
        } catch (const std::exception& e) {
            finding_log.debug("_list_drake_top_level_windows: hwnd={} could not be resolved \u2014 {}", info.hwnd, e.what());
        }
    }
    return candidates;
}

MaybeElement _first_window_matching_pattern(const DrakeDesktop& desktop, const DrakeApplication& application) {
    if (!desktop.has_uia()) return std::nullopt;
    try {
        const auto& automation = desktop.uia()->automation;
        const auto children = automation->GetRootElement()->FindAll(
            uia::TreeScope::Children,
            automation->CreatePropertyCondition(uia::UIA_ProcessIdPropertyId, static_cast<std::int64_t>(application.pid)));
        const int length = children ? children->Length() : 0;
        for (int i = 0; i < length; ++i) {
            auto raw = children->GetElement(i);
            if (raw && matches_drake_title_pattern(raw->CurrentName())) return desktop.element(std::move(raw));
        }
    } catch (const std::exception& e) {
        finding_log.debug("_first_window_matching_pattern: lookup failed \u2014 {}", e.what());
    }
    return std::nullopt;
}

Classification classify_drake_window(const DrakeDesktop& desktop, const Element& window) {
    auto menu = _find_anchor_by_auto_id(window, MENU_SCREEN_AID, ANCHOR_LOOKUP_TIMEOUT);
    if (!menu && dialogs::data_entry_window_visible(dialogs::enumerate_top_level_windows(desktop.win32()))) {
        menu = _find_anchor_by_auto_id(window, MENU_SCREEN_AID, MENU_SCREEN_CONFIRM_TIMEOUT);
        finding_log.info("classify_drake_window: menuScreenWindow missed the {}s lookup while a Data Entry window is visible "
                         "\u2014 re-looked within {}s, {}",
                         seconds_text(ANCHOR_LOOKUP_TIMEOUT), seconds_text(MENU_SCREEN_CONFIRM_TIMEOUT),
                         menu ? "found" : "still missing");
    }
    if (menu) {
        finding_log.info("classify_drake_window: state=return_open (menuScreenWindow found, materialized={})",
                         _is_materialized(menu) ? "True" : "False");
        return {DrakeState::return_open, std::move(menu)};
    }
    if (const auto button = _find_anchor_by_auto_id(window, FILE_OPEN_BUTTON_AID, ANCHOR_LOOKUP_TIMEOUT)) {
        if (_control_enabled(button)) {
            finding_log.info("classify_drake_window: state=setup_available (no menuScreenWindow, Open/Create enabled) \u2014 the "
                             "run will OPEN a return");
            return {DrakeState::setup_available, std::nullopt};
        }
        finding_log.info("classify_drake_window: state=shell_hung (Open/Create disabled)");
        return {DrakeState::shell_hung, std::nullopt};
    }
    finding_log.info("classify_drake_window: state=unrecognized (neither menuScreenWindow nor Open/Create found)");
    return {DrakeState::unrecognized, std::nullopt};
}

ChosenWindow _resolve_drake_window_from_candidates(const DrakeDesktop& desktop, const std::vector<Element>& candidates) {
    std::vector<Classification> classified;
    classified.reserve(candidates.size());
    for (const auto& candidate : candidates) classified.push_back(classify_drake_window(desktop, candidate));
    for (const DrakeState wanted : {DrakeState::return_open, DrakeState::setup_available, DrakeState::shell_hung}) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (classified[i].state != wanted) continue;
            return {candidates[i], wanted, wanted == DrakeState::return_open ? classified[i].menu : std::nullopt};
        }
    }
    return {};
}

}  // namespace lumenook_desktop::automation::drake::connection

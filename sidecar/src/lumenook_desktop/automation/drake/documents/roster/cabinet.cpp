#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"

#include <exception>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

namespace uia = platform::uia;

namespace {
const logging::Logger cabinet_log{"lumenook_desktop.automation.drake.documents.roster.cabinet"};

MaybeElement notice_ok_button(const DrakeDesktop& desktop) {
    try {
        const auto& automation = desktop.uia()->automation;
        const auto windows = automation->GetRootElement()->FindAll(uia::TreeScope::Children, automation->CreateTrueCondition());
        const int length = windows ? windows->Length() : 0;
        for (int i = 0; i < length; ++i) {
            auto raw = windows->GetElement(i);
            if (!raw || raw->CurrentName() != MISMATCH_TITLE) continue;
            for (auto& button : find_all_by_aid(desktop.element(raw), MISMATCH_OK_AID))
                if (uia_find::control_type(button) == "Button") return button;
        }
    } catch (const std::exception& e) {
        cabinet_log.debug("dismiss_cabinet_mismatch: lookup failed \u2014 {}", e.what());
    }
    return std::nullopt;
}
}  // namespace

const char* cabinet_name(Cabinet cabinet) {
    switch (cabinet) {
        case Cabinet::working: return "working";
        case Cabinet::archive: return "archive";
        case Cabinet::unknown: break;
    }
    return "unknown";
}

const char* cabinet_label(Cabinet cabinet) {
    switch (cabinet) {
        case Cabinet::working: return "the Working Cabinet";
        case Cabinet::archive: return "the Archive Cabinet";
        case Cabinet::unknown: break;
    }
    return "no recognisable cabinet";
}

CabinetReading read_cabinet(const Element& window) {
    const auto pane = find_by_aid(window, TREE_PANE_AID);
    if (!pane) return {};
    std::string name;
    try {
        name = std::string(lumenook::common::text::trim_white_space(pane->raw->CurrentName()));
    } catch (const std::exception&) {
        return {};
    }
    if (name == "Working Cabinet") return {Cabinet::working, std::nullopt};
    if (name == "Archive Cabinet") {
        const auto texts = status_texts(window);
        std::optional<std::string> root;
        if (!texts.empty()) {
            auto first = std::string(lumenook::common::text::trim_white_space(texts.front()));
            if (!first.empty()) root = std::move(first);
        }
        return {Cabinet::archive, std::move(root)};
    }
    cabinet_log.info("read_cabinet: the tree pane is named '{}' \u2014 no cabinet recognised", name);
    return {};
}

std::vector<std::string> status_texts(const Element& window) {
    std::vector<std::string> texts;
    const auto bar = find_by_aid(window, STATUS_BAR_AID);
    if (!bar) return texts;
    try {
        for (auto& raw : uia_find::raw_children(*bar)) texts.push_back(raw->CurrentName());
    } catch (const std::exception&) {
        return {};
    }
    return texts;
}

std::string selected_path(const Element& window) {
    const auto texts = status_texts(window);
    return texts.size() < 2 ? std::string{} : std::string(lumenook::common::text::trim_white_space(texts[1]));
}

bool dismiss_cabinet_mismatch(const DrakeDesktop& desktop, const Element& window, double wait) {
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(wait);
    auto button = notice_ok_button(desktop);
    while (!button && clock.now() < deadline) {
        clock.sleep_for(timed_call::seconds(NOTICE_POLL_SECONDS));
        button = notice_ok_button(desktop);
    }
    if (!button) return false;
    try {
        auto invoke = uia::pattern_as<uia::InvokePattern>(*button->raw);
        if (!invoke) throw uia::ComError(uia::E_NOTIMPL, "no Invoke pattern");
        invoke->Invoke();
    } catch (const std::exception& e) {
        cabinet_log.warning("dismiss_cabinet_mismatch: OK could not be pressed \u2014 {}", e.what());
        return false;
    }
    cabinet_log.info("dismiss_cabinet_mismatch: dismissed the Cabinet Mismatch notice");
    const auto settled = clock.now() + timed_call::seconds(WORKING_AFTER_NOTICE_SECONDS);
    while (read_cabinet(window).cabinet != Cabinet::working && clock.now() < settled)
        clock.sleep_for(timed_call::seconds(NOTICE_POLL_SECONDS));
    return true;
}

}  // namespace lumenook_desktop::automation::drake::documents::roster

#include "lumenook_desktop/automation/drake/documents/attach/confirming.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lumenook_desktop/automation/drake/documents/attach/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/poll.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

namespace {
const logging::Logger confirming_log{"lumenook_desktop.automation.drake.documents.attach.confirming"};

std::vector<Element> descendants_of_type(const Element& root, const std::string& control_type) {
    if (auto found = uia_find::find_all_by_control_type(root, control_type)) return std::move(*found);
    return uia_find::iter_descendants_by_control_type(root, control_type);
}

MaybeElement find_confirmation(const Element& window) {
    for (auto& dialog : descendants_of_type(window, "Window"))
        if (trimmed_name(dialog) == CONFIRMATION_TITLE) return dialog;
    return std::nullopt;
}
}  // namespace

MaybeElement wait_for_confirmation(const DrakeDesktop& desktop, const Element& window, double wait_seconds) {
    auto dialog = poll_for(desktop, wait_seconds, POLL_SECONDS, [&window] { return find_confirmation(window); });
    if (dialog) return dialog;
    std::vector<std::string> titles;
    for (const auto& other : descendants_of_type(window, "Window"))
        if (const auto title = trimmed_name(other); !title.empty()) titles.push_back(title_for_log(title));
    confirming_log.warning("attach: no '{}' dialog within {}s; titled dialogs: [{}]", CONFIRMATION_TITLE, seconds_text(wait_seconds),
                           fmt::join(titles, ", "));
    return std::nullopt;
}

std::string confirmation_sentence(const Element& dialog) {
    std::vector<std::string> parts;
    for (const auto& text : descendants_of_type(dialog, "Text"))
        if (auto part = trimmed_name(text); !part.empty()) parts.push_back(std::move(part));
    return fmt::format("{}", fmt::join(parts, " "));
}

bool answer_yes(const Element& dialog) {
    const auto yes = find_buttons_by_text(dialog, YES_TEXT);
    if (yes.empty()) return false;
    focus_free::do_default_action(yes.front());
    return true;
}

void answer_no(const Element& dialog) {
    const auto no = find_buttons_by_text(dialog, NO_TEXT);
    if (no.empty()) {
        confirming_log.warning("attach: the '{}' dialog has no '{}' button to answer", CONFIRMATION_TITLE, NO_TEXT);
        return;
    }
    focus_free::do_default_action(no.front());
}

}  // namespace lumenook_desktop::automation::drake::documents::attach

#include "lumenook_desktop/automation/drake/documents/transfer/refusals.hpp"

#include <exception>
#include <functional>
#include <vector>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/transfer/control_types.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace uia = platform::uia;

namespace {
const logging::Logger refusals_log{"lumenook_desktop.automation.drake.documents.transfer.refusals"};

// Descendants of `at` in document order whose control type is `type` (a match is not searched inside).
void collect(const Element& at, uia::ControlTypeId type, int depth, std::vector<Element>& out) {
    if (depth > WALK_DEPTH) return;
    std::vector<uia::ElementPtr> children;
    try {
        children = uia_find::raw_children(at);
    } catch (const std::exception&) {
        return;
    }
    for (auto& raw : children) {
        Element child{at.client, raw};
        try {
            if (raw->CurrentControlType() == type) {
                out.push_back(std::move(child));
                continue;
            }
        } catch (const std::exception&) {
            continue;
        }
        collect(child, type, depth + 1, out);
    }
}

std::vector<Element> descendants_of_type(const Element& root, uia::ControlTypeId type) {
    std::vector<Element> out;
    collect(root, type, 0, out);
    return out;
}

std::int64_t handle_of(const Element& element) {
    try {
        return element.raw->CurrentNativeWindowHandle();
    } catch (const std::exception&) {
        return 0;
    }
}

std::string dialog_text(const Element& dialog) {
    std::string text;
    for (const auto& part : descendants_of_type(dialog, kText)) {
        const auto piece = trimmed_name(part);
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text.empty() ? trimmed_name(dialog) : text;
}

void dismiss(const Element& dialog) {
    for (const char* label : {"OK", "Cancel", "Close"}) {
        const auto buttons = find_buttons_by_text(dialog, label);
        if (buttons.empty()) continue;
        try {
            auto invoke = uia::pattern_as<uia::InvokePattern>(*buttons.front().raw);
            if (invoke) {
                invoke->Invoke();
                return;
            }
        } catch (const std::exception& e) {
            refusals_log.warning("take_refusal: pressing the dialog's button raised \u2014 {}", e.what());
            return;
        }
    }
    refusals_log.warning("take_refusal: the dialog has no button to dismiss it and stays up");
}
}  // namespace

std::set<std::int64_t> dialog_handles(const Element& window) {
    std::set<std::int64_t> handles;
    for (const auto& dialog : descendants_of_type(window, kWindow)) handles.insert(handle_of(dialog));
    return handles;
}

std::optional<std::string> take_refusal(const Element& window, const std::set<std::int64_t>& before) {
    for (const auto& dialog : descendants_of_type(window, kWindow)) {
        if (before.contains(handle_of(dialog))) continue;
        auto text = dialog_text(dialog);
        if (text.empty()) continue;
        refusals_log.warning("take_refusal: Drake answered the copy with a dialog");
        dismiss(dialog);
        return text;
    }
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer

#include "lumenook_desktop/automation/drake/surface/uia.hpp"

#include <atomic>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"

namespace lumenook_desktop::automation::drake::surface {

namespace {
std::atomic<std::int64_t> next_serial{0};

std::string first_characters(const std::string& text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) lumenook::common::text::next_code_point(text, pos);
    return text.substr(0, pos);
}
}  // namespace

const char* kind_value(DrakeSurfaceKind kind) {
    switch (kind) {
        case DrakeSurfaceKind::EXISTING_FORMS_PICKER: return "existing_forms_picker";
        case DrakeSurfaceKind::GRID_LIST: return "grid_list";
        case DrakeSurfaceKind::DETAIL_FORM: return "detail_form";
        case DrakeSurfaceKind::UNKNOWN: break;
    }
    return "unknown";
}

std::int64_t element_identity(const Element& element) {
    const auto hwnd = connection::get_hwnd(element);
    return hwnd != 0 ? hwnd : -(++next_serial);
}

std::string window_text(const MaybeElement& element) {
    return first_characters(connection::_safe_window_title(element), WINDOW_TEXT_LIMIT);
}

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
    return lumenook::common::case_fold(haystack).find(lumenook::common::case_fold(needle)) != std::string::npos;
}

Element search_root(const DrakeDesktop& desktop, const Element& menu) {
    if (!desktop.has_uia()) return menu;
    return dialogs::top_level_window_of(desktop, menu);
}

MaybeElement find_aid(const MaybeElement& root, const std::string& auto_id, int depth, bool fast) {
    return uia_find::find_by_auto_id_or_walk(root, auto_id, depth, /*fallback_walk=*/!fast);
}

}  // namespace lumenook_desktop::automation::drake::surface

#include "lumenook_desktop/automation/drake/view_print/capture/pages.hpp"

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_name.hpp"
#include "lumenook_desktop/automation/drake/view_print/aids.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/log.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::pages {

namespace {

// The forms tree, else the whole window when the tree is not found.
Element search_root(const Element& view_print) {
    const auto tree = uia_find::find_by_auto_id(view_print, FORMS_TREE_AID);
    return tree ? *tree : view_print;
}

bool exists(const Element& root, const std::string& name) { return uia_find::find_by_name(root, name, {"TreeItem"}).has_value(); }
}  // namespace

std::vector<std::string> page_items(const Element& view_print) {
    const auto root = search_root(view_print);
    for (const char* base : FORM_NAMES) {
        if (!exists(root, base)) continue;
        std::vector<std::string> items{base};
        for (int page = 2; page <= MAX_EXTRA_PAGES + 1; ++page) {
            auto name = std::string(base) + " pg " + std::to_string(page);
            if (!exists(root, name)) break;
            items.push_back(std::move(name));
        }
        return items;
    }
    return {};
}

bool select_page(const DrakeDesktop& desktop, const Element& view_print, const std::string& item) {
    const auto found = uia_find::find_by_name(search_root(view_print), item, {"TreeItem"});
    if (!found || !steps::select_tree_item(desktop, *found)) {
        log.warning("capture: could not select the page item '{}'", item);
        return false;
    }
    steps::sleep(desktop, RENDER_WAIT_S);
    return true;
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::pages

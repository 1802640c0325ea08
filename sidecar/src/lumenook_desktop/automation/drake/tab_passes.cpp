#include "lumenook_desktop/automation/drake/tab_passes.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace lumenook_desktop::automation::drake::tab_passes {

namespace {

template <class Edit>
contracts::DesktopFormResponse with_groups_edited(const contracts::DesktopFormResponse& payload, const Edit& edit) {
    auto copy = payload;
    for (auto& group : copy.rows) edit(group);
    for (auto& group : copy.instances) edit(group);
    return copy;
}

std::set<std::string> identity_fields(const contracts::DesktopScreen& screen) {
    std::set<std::string> ids;
    const auto list = contracts::effective_record_list(screen);
    if (!list) return ids;
    if (!list->match_field.empty()) ids.insert(list->match_field);
    if (list->verify_field) ids.insert(*list->verify_field);
    for (const auto& f : contracts::effective_detail_match_fields(*list)) ids.insert(f);
    for (const auto& f : contracts::effective_detail_verify_fields(*list)) ids.insert(f);
    return ids;
}

}  // namespace

bool group_has_sub_screen_values(const contracts::DesktopFieldGroup& group) {
    return std::any_of(group.sub_screens.begin(), group.sub_screens.end(),
                       [](const auto& entry) { return !entry.second.empty(); });
}

bool has_sub_screen_values(const contracts::DesktopFormResponse& payload) {
    return std::any_of(payload.rows.begin(), payload.rows.end(), group_has_sub_screen_values) ||
           std::any_of(payload.instances.begin(), payload.instances.end(), group_has_sub_screen_values);
}

contracts::DesktopFormResponse main_tab_pass(const contracts::DesktopFormResponse& payload) {
    return with_groups_edited(payload, [](contracts::DesktopFieldGroup& group) { group.sub_screens = {}; });
}

contracts::DesktopFormResponse sub_screen_pass(const contracts::DesktopFormResponse& payload) {
    const auto identity = identity_fields(payload.screen);
    auto copy = with_groups_edited(payload, [&](contracts::DesktopFieldGroup& group) {
        std::erase_if(group.fields, [&](const auto& value) { return !identity.count(value.mapping_id); });
    });
    copy.fields.clear();
    return copy;
}

}  // namespace lumenook_desktop::automation::drake::tab_passes

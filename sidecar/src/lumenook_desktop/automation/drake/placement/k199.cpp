#include "lumenook_desktop/automation/drake/placement/k199.hpp"

#include <stdexcept>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/form_tabs.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"
#include "lumenook_desktop/automation/drake/record_list/detail.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger k199_log{"lumenook_desktop.automation.drake.placement.k199"};
namespace uia = platform::uia;

using Reached = std::pair<std::optional<surface::DrakeSurface>, std::optional<std::string>>;

std::string group_name(const contracts::DesktopFieldGroup& group) { return group.data_id.value_or(NONE_SHOWN); }

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Whether a record's row shows text after the gutter. The new-record row always does, so it does not
// count: a list whose records are all still blank would otherwise be taken as loaded.
bool has_text_after_gutter(const std::vector<contracts::DesktopGridRow>& rows, const std::string& new_row_label) {
    for (const auto& row : rows) {
        bool text = false;
        bool placeholder = false;
        for (std::size_t c = 1; c < row.cells.size(); ++c) {
            text = text || row.cells[c].find_first_not_of(" \t\r\n") != std::string::npos;
            placeholder = placeholder || (!new_row_label.empty() && row.cells[c].find(new_row_label) != std::string::npos);
        }
        if (text && !placeholder) return true;
    }
    return false;
}

// The payload's idea of the owning K-1: its record id and identity values, opened as an existing row.
contracts::DesktopFieldGroup parent_record(const contracts::DesktopFieldGroup& group) {
    contracts::DesktopFieldGroup parent;
    parent.data_id = k199_parent_id(group.data_id);
    parent.fields = group.parent_identity;
    return parent;
}

// The signal, then the record check against the owner alone.
WindowOrError prove_parent(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                           const std::string& parent_code, const contracts::DesktopScreen& parent_screen,
                           const Element& window, const std::optional<std::int64_t>& row) {
    const auto expected = expected_signal(parent_screen, parent_code);
    auto [shows, detected] = detection::verify_signal(window, expected);
    if (!shows) {
        std::tie(shows, detected) =
            form_tabs::recover_main_form_tab(*context.desktop, window, parent_screen, expected, detected);
        if (!shows)
            return {std::nullopt, "The opened " + parent_code + " record shows '" + detected.value_or("None") +
                                      "', not '" + expected + "'"};
    }
    const auto list = contracts::effective_record_list(parent_screen);
    if (!list) return {window, std::nullopt};
    auto parent = parent_record(group);
    const std::vector<contracts::DesktopFieldGroup> peers{parent};
    const auto owner = *parent.data_id;
    FormResult own;
    if (detail_matches_assignment(context, parent_code, window, parent_screen, *list, parent,
                                  {owner, ACTION_OPEN_EXISTING, row, std::nullopt}, owner, own, &peers))
        return {window, std::nullopt};
    std::string errors;
    for (const auto& e : own.errors) errors += (errors.empty() ? "" : "; ") + e;
    return {std::nullopt, std::string(WRONG_K1) + ": " + errors};
}

WindowOrError open_owner_once(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                              const std::string& parent_code, const contracts::DesktopScreen& parent_screen) {
    const auto nav = navigation::navigate_and_resolve(*context.desktop, context.menu(), parent_screen.nav_target,
                                                      &parent_screen);
    if (!nav.ok || !nav.surface) return {std::nullopt, "Could not open parent screen " + parent_code + ": " + nav.error};
    const auto& landed = *nav.surface;
    if (landed.kind == surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER && landed.host)
        return open_parent_record(context, group, parent_code, parent_screen, *landed.host);
    if (landed.kind == surface::DrakeSurfaceKind::DETAIL_FORM && landed.tax_screen)
        return confirm_open_parent(context, group, parent_code, parent_screen, *landed.tax_screen);
    return {std::nullopt, "Parent screen " + parent_code + " landed on " + surface::kind_value(landed.kind) +
                              ", not a detail form"};
}

Reached press_link(const FormRunContext& context, const std::string& parent_code,
                   const contracts::DesktopSubScreen& link_sub, const Element& parent_window,
                   const contracts::DesktopScreen& k199_screen) {
    const auto& desktop = *context.desktop;
    const auto [tab_ok, tab_err] =
        form_tabs::ensure_form_tab(desktop, parent_window, link_sub.launch.value, link_sub.signal_key);
    if (!tab_ok) return {std::nullopt, "Could not activate K199 link sub-screen on " + parent_code + ": " + tab_err};
    const auto& aid = link_sub.k199_link->value;
    const auto link = uia_find::find_by_auto_id_or_walk(parent_window, aid);
    if (!link) return {std::nullopt, "K199 link control '" + aid + "' not found on " + parent_code};
    const auto menu = context.menu();
    const auto before = menu ? surface::surfaces_before_press(desktop, *menu, &k199_screen) : k199_window_hwnds(context);
    try {
        auto pattern = uia::pattern_as<uia::InvokePattern>(*link->raw);
        if (!pattern) throw std::runtime_error("Invoke pattern not supported");
        pattern->Invoke();
    } catch (const std::exception& e) {
        return {std::nullopt, "Could not click the K199 link on " + parent_code + ": " + e.what()};
    }
    if (!menu) return {std::nullopt, "No usable surface after clicking the K199 link on " + parent_code};
    auto landed = surface::wait_for_surface(desktop, *menu, before, &k199_screen);
    if (landed.kind == surface::DrakeSurfaceKind::UNKNOWN)
        return {std::nullopt, "No usable surface after clicking the K199 link on " + parent_code};
    return {std::move(landed), std::nullopt};
}

}  // namespace

std::string k199_parent_id(const std::optional<std::string>& record_id) {
    if (!record_id) return {};
    return record_id->substr(0, record_id->find(':'));
}

std::set<std::int64_t> k199_window_hwnds(const FormRunContext& context) {
    std::set<std::int64_t> out;
    for (const auto& w : connection::list_tax_windows(context.menu())) out.insert(surface::element_identity(w));
    return out;
}

MaybeElement k199_new_window(const FormRunContext& context, const std::set<std::int64_t>& before) {
    const auto windows = connection::list_tax_windows(context.menu());
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!before.count(surface::element_identity(*it))) return *it;
    return std::nullopt;
}

WindowOrError confirm_open_parent(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                                  const std::string& parent_code, const contracts::DesktopScreen& parent_screen,
                                  const Element& window) {
    if (group.parent_identity.empty()) return {window, std::nullopt};
    return prove_parent(context, group, parent_code, parent_screen, window, std::nullopt);
}

WindowOrError open_parent_record(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                                 const std::string& parent_code, const contracts::DesktopScreen& parent_screen,
                                 const Element& picker) {
    const auto& desktop = *context.desktop;
    const auto list = contracts::effective_record_list(parent_screen);
    if (group.parent_identity.empty() || !list)
        return {std::nullopt, parent_code + " holds several records and K199 group " + group_name(group) +
                                  " does not say which one owns it (no parent identity in the payload)"};
    const auto callback = attached_resolve_rows(context);
    if (!callback) return {std::nullopt, std::string("Pull-forward row resolver is not configured")};
    const auto grid = record_list::find_record_list_grid(picker, *list);
    if (!grid) return {std::nullopt, "Could not find the " + parent_code + " Existing Forms List grid"};

    // A list read just after its window appeared has been seen with every row still blank.
    std::vector<contracts::DesktopGridRow> rows;
    auto& clock = *desktop.clock();
    const auto start = clock.now();
    try {
        while (true) {
            rows = record_list::read_grid_snapshot(desktop, *grid, &*list);
            if (has_text_after_gutter(rows, list->new_row_label) || clock.seconds_since(start) >= _ROWS_LOAD_SECONDS) break;
            clock.sleep_for(timed_call::seconds(_ROWS_POLL_SECONDS));
        }
    } catch (const record_list::GridSnapshotIncomplete& e) {
        return {std::nullopt, std::string(e.what())};
    }
    std::string described;
    for (const auto& row : rows) described += (described.empty() ? "" : "; ") + describe_candidate_row(row);
    k199_log.info("k199: {} list rows for group {}: [{}]", parent_code, group_name(group), described);

    const auto parent = parent_record(group);
    const auto owner = *parent.data_id;
    const auto answer = (*callback)(parent_code, build_resolve_groups({parent}, *list), rows, nullptr);
    std::optional<contracts::DesktopRowAssignment> assignment;
    for (const auto& a : answer.assignments)
        if (a.data_id == owner) assignment = a;
    if (!assignment || assignment->action != ACTION_OPEN_EXISTING)
        return {std::nullopt, "The " + parent_code + " record owning K199 group " + group_name(group) +
                                  " is not in Drake's list (matcher answered " +
                                  (assignment ? assignment->action : std::string(NONE_SHOWN)) + ") \u2014 " + parent_code +
                                  " must be filled before K199"};

    k199_log.info("k199: opening parent {} row {} for group {}", parent_code, row_text(assignment->target_row_index),
                  group_name(group));
    const auto before = k199_window_hwnds(context);
    const auto opened = record_list::open_row_assignment(desktop, context.menu(), picker, *list, *assignment,
                                                         /*identity_checked=*/true);
    if (!opened.ok)
        return {std::nullopt, "Could not open the parent K-1 row " + row_text(assignment->target_row_index) + ": " +
                                  opened.error.value_or("")};
    // Only the window this open created is proved: an older K-1 still open behind the list would pass
    // for the owner and then be closed with it.
    MaybeElement detail = k199_new_window(context, before);
    if (!detail) detail = opened.window;
    if (!detail) detail = connection::get_active_form(context.menu());
    if (!detail) return {std::nullopt, std::string("No parent K-1 detail window after opening its row")};
    return prove_parent(context, group, parent_code, parent_screen, *detail, assignment->target_row_index);
}

Reached navigate_to_k199_picker(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                                const contracts::DesktopScreen& k199_screen) {
    const auto code = group.parent_screen_code;
    const auto* parent = code ? k199_screen.parent_screens.find(*code) : nullptr;
    if (!parent)
        return {std::nullopt, "K199 group " + group_name(group) + ": no parent screen info for parent_screen_code=" +
                                  (code ? "'" + *code + "'" : std::string(NONE_SHOWN))};
    const contracts::DesktopSubScreen* link_sub = nullptr;
    for (const auto& [sub_code, sub] : parent->sub_screens) {
        if (sub.k199_link) {
            link_sub = &sub;
            break;
        }
    }
    if (!link_sub)
        return {std::nullopt, "K199 group " + group_name(group) + ": parent screen " + *code +
                                  " has no sub-screen configured with a k199_link"};

    auto [window, error] = open_owner_once(context, group, *code, *parent);
    if (error && starts_with(*error, WRONG_K1)) {
        k199_log.warning("k199: {} ({}) \u2014 closing it and picking again", WRONG_K1, text_shape(*error));
        connection::close_all_forms(*context.desktop, context.menu());
        std::tie(window, error) = open_owner_once(context, group, *code, *parent);
    }
    if (error) return {std::nullopt, error};
    return press_link(context, *code, *link_sub, *window, k199_screen);
}

}  // namespace lumenook_desktop::automation::drake::placement

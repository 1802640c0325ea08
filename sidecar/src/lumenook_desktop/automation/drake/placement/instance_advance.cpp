#include "lumenook_desktop/automation/drake/placement/instance_advance.hpp"

#include <set>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detail_matcher.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/placement/picker_records.hpp"
#include "lumenook_desktop/automation/drake/placement/waits.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger instance_advance_log{"lumenook_desktop.automation.drake.placement.instance_advance"};

std::string counter_text(const std::optional<std::pair<int, int>>& counter) {
    return counter ? std::to_string(counter->first) + "/" + std::to_string(counter->second) : "None";
}

AdvanceOutcome from_picker(const FormRunContext& context, const Element& picker,
                           const contracts::DesktopRecordListConfig& list) {
    auto [window, error] = open_new_record_from_picker(context, picker, list);
    if (window) return {window, true, std::nullopt};
    return {std::nullopt, false, error};
}

}  // namespace

AdvanceOutcome advance_detail_instance(const FormRunContext& context, const Element& detail_window,
                                       const contracts::DesktopScreen& screen,
                                       const contracts::DesktopRecordListConfig& list) {
    if (!screen.next_instance) return {detail_window, false, "No next-instance control configured"};
    const auto& desktop = *context.desktop;
    const auto menu = context.menu();
    if (!menu) return {detail_window, false, std::string("Drake's Data Entry menu is not available")};
    const auto before = surface::surfaces_before_press(desktop, *menu, &screen);
    const auto counter_before = surface::read_instance_counter(detail_window);
    const auto signature_before = detail_matcher::read_direct_detail_signature(detail_window, screen, list);

    const auto& aid = screen.next_instance->value;
    const auto control = uia_find::find_by_auto_id_or_walk(detail_window, aid, NEXT_INSTANCE_DEPTH);
    if (!control) return {detail_window, false, "Could not find control '" + aid + "'"};
    if (const auto pressed = focus_free::press_at_centre(desktop, *control); !pressed)
        return {detail_window, false, "Could not activate control '" + aid + "': " + pressed.error()};
    desktop.clock()->sleep_for(timed_call::seconds(NEXT_INSTANCE_SETTLE_SECONDS));

    const auto landed = surface::wait_for_surface(desktop, *menu, before, &screen);
    const auto counter_after = surface::read_instance_counter(landed.tax_screen);
    if (landed.kind == surface::DrakeSurfaceKind::DETAIL_FORM && landed.tax_screen) {
        if (!before.count(surface::element_identity(*landed.tax_screen))) return {landed.tax_screen, true, std::nullopt};
        if (counter_before && counter_after && *counter_before != *counter_after) {
            instance_advance_log.info("placement: next-instance advanced in place {} -> {}", counter_text(counter_before),
                                      counter_text(counter_after));
            return {landed.tax_screen, true, std::nullopt};
        }
    }
    if (landed.kind == surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER && landed.host)
        return from_picker(context, *landed.host, list);

    const Element shown = landed.tax_screen ? *landed.tax_screen : landed.host ? *landed.host : detail_window;
    const auto signature_after = detail_matcher::read_direct_detail_signature(shown, screen, list);
    if (signature_after != signature_before) {
        instance_advance_log.info("placement: next-instance moved the identity fields in place {} -> {} (surface={}, counter {} -> {}) "
                                  "\u2014 treating it as an advance rather than closing the record Drake just made",
                                  detail_matcher::describe_signature(signature_before), detail_matcher::describe_signature(signature_after),
                                  surface::kind_value(landed.kind), counter_text(counter_before), counter_text(counter_after));
        return {shown, true, std::nullopt};
    }

    instance_advance_log.info("placement: next-instance produced no advance \u2014 surface={} counter {} -> {} signature stayed {}; "
                              "closing and re-navigating to look for the picker",
                              surface::kind_value(landed.kind), counter_text(counter_before), counter_text(counter_after),
                              detail_matcher::describe_signature(signature_before));
    const auto closed = connection::close_all_forms(desktop, menu);
    if (!closed.closed)
        return {std::nullopt, false,
                "Next-instance click produced no usable surface (kind=" + std::string(surface::kind_value(landed.kind)) +
                    ") and could not close the stuck detail to retry via the picker: " +
                    std::to_string(closed.remaining) + " window(s) still open"};
    const auto nav = navigation::navigate_and_resolve(desktop, menu, screen.nav_target, &screen);
    if (!nav.ok || !nav.surface)
        return {std::nullopt, false,
                "Next-instance click produced no usable surface; re-navigating to " + screen.nav_target.value +
                    " to retry via the picker also failed: " + nav.error};
    const auto& reopened = *nav.surface;
    if (reopened.kind == surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER && reopened.host)
        return from_picker(context, *reopened.host, list);
    if (reopened.kind == surface::DrakeSurfaceKind::DETAIL_FORM) {
        const auto title = record_list::picker_title(list);
        auto& clock = *desktop.clock();
        const auto start = clock.now();
        while (true) {
            if (const auto picker = surface::find_existing_forms_picker(desktop, *menu, title, /*fast=*/false,
                                                                        /*win32_gate=*/true))
                return from_picker(context, *picker, list);
            if (clock.seconds_since(start) >= waits::EXTENDED_PICKER_WAIT_SECONDS) break;
            desktop.clock()->sleep_for(timed_call::seconds(waits::POLL_INTERVAL_SECONDS));
        }
    }
    const MaybeElement live = reopened.tax_screen ? reopened.tax_screen : reopened.host;
    instance_advance_log.info("placement: advance failed but the re-navigated {} is live hwnd={} \u2014 handing it back so the caller "
                              "acts on the window that exists",
                              surface::kind_value(reopened.kind), connection::get_hwnd(live));
    return {live, false,
            "Next-instance click produced no usable surface; re-navigated to retry via the picker but landed on " +
                std::string(surface::kind_value(reopened.kind)) + " instead"};
}

}  // namespace lumenook_desktop::automation::drake::placement

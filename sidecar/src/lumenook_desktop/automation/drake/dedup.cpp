#include "lumenook_desktop/automation/drake/dedup.hpp"

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dedup {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.dedup"};
}  // namespace

std::pair<bool, std::optional<std::string>> resolve_instance(const DrakeDesktop& desktop, const Element& form_window,
                                                             const std::optional<contracts::DesktopDedupConfig>&,
                                                             const std::optional<std::string>&, int index,
                                                             const std::optional<contracts::DesktopLocator>& next_instance) {
    // A dedup block never reaches this walk: its screens are placed through their record list.
    if (index <= 0 || !next_instance) return {true, std::nullopt};
    const std::string& aid = next_instance->value;
    const auto control = next_instance->type == contracts::LOCATOR_AUTOMATION_ID
                             ? uia_find::walk_for_auto_id(form_window, aid, NEXT_INSTANCE_DEPTH, "next instance")
                             : std::nullopt;
    if (!control) return {false, "Could not find control '" + aid + "'"};
    if (const auto pressed = focus_free::press_at_centre(desktop, *control); !pressed)
        return {false, "Could not press control '" + aid + "': " + pressed.error()};
    desktop.clock()->sleep_for(timed_call::seconds(SETTLE));
    log.debug("resolve_instance: clicked {} (index={})", aid, index);
    return {true, std::nullopt};
}

}  // namespace lumenook_desktop::automation::drake::dedup

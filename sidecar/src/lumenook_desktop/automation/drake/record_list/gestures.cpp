#include "lumenook_desktop/automation/drake/record_list/gestures.hpp"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/grid/cursor.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace uia = platform::uia;

namespace {

constexpr std::array<const char*, 3> DEFAULT_ORDER = {GESTURE_LEGACY_CELL_SELECT, GESTURE_SELECTION_ITEM, GESTURE_MOUSE};

// _GESTURE_BY_ROW_CLASS: row class name to the gesture that last landed there.
struct GestureMemo {
    std::mutex mu;
    std::map<std::string, std::string> by_row_class;
};
GestureMemo& memo() {
    static GestureMemo instance;
    return instance;
}

std::vector<std::string> gesture_order(const std::string& row_class) {
    std::vector<std::string> order;
    if (auto lead = remembered_gesture(row_class)) order.push_back(*lead);
    for (const char* gesture : DEFAULT_ORDER)
        if (order.empty() || order.front() != gesture) order.emplace_back(gesture);
    return order;
}

// Whether the gesture was applied; why not, logged at DEBUG.
bool apply(const DrakeDesktop& desktop, const std::string& gesture, const Element& row) {
    if (gesture == GESTURE_LEGACY_CELL_SELECT) {
        if (grid::move_cursor_to_row(row)) return true;
        log.debug("_select_grid_row_control: {} not applied \u2014 no legacy select on the first data cell", gesture);
        return false;
    }
    if (gesture == GESTURE_SELECTION_ITEM) {
        if (const auto refused = focus_free::select_item(row)) {
            log.debug("_select_grid_row_control: {} not applied \u2014 {}", gesture, *refused);
            return false;
        }
        return true;
    }
    const auto pressed = focus_free::press_at_centre(desktop, row);
    if (!pressed) log.debug("_select_grid_row_control: {} not applied \u2014 {}", gesture, pressed.error());
    return pressed.has_value();
}

void remember(const std::string& row_class, const std::string& gesture) {
    std::lock_guard lock(memo().mu);
    auto& slot = memo().by_row_class[row_class];
    if (slot == gesture) return;
    slot = gesture;
    log.info("_select_grid_row_control: {} is the working gesture for {} \u2014 leading with it from now on", gesture,
             row_class);
}

std::string row_text(std::optional<int> row_number) { return row_number ? std::to_string(*row_number) : "None"; }
}  // namespace

std::optional<std::string> remembered_gesture(const std::string& row_class) {
    std::lock_guard lock(memo().mu);
    const auto it = memo().by_row_class.find(row_class);
    return it == memo().by_row_class.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<bool> row_selection_state(const Element& row) {
    try {
        auto pattern = uia::pattern_as<uia::SelectionItemPattern>(*row.raw);
        if (!pattern) return std::nullopt;
        return pattern->CurrentIsSelected();
    } catch (const uia::ComError&) {
        return std::nullopt;
    }
}

bool _select_grid_row_control(const DrakeDesktop& desktop, const Element& row, std::optional<int> row_number,
                              const Element& anchor, bool accept_unverified) {
    const std::string row_class =
        uia_find::read<std::string>(row, [](uia::Element& e) { return e.CurrentClassName(); }, "", "grid row class");
    for (const auto& gesture : gesture_order(row_class)) {
        if (!apply(desktop, gesture, row)) continue;
        desktop.clock()->sleep_for(timed_call::seconds(grid::CURSOR_SETTLE_S));
        std::optional<bool> landed = row_number ? grid::row_cursor_landed(anchor, *row_number) : std::nullopt;
        if (!landed) landed = row_selection_state(row);
        if (!landed) {
            if (!accept_unverified) {
                log.warning("_select_grid_row_control: {} left selection unreadable \u2014 cannot verify, and no "
                            "identity check follows; not taken as landed (row {})",
                            gesture, row_text(row_number));
                continue;
            }
            log.debug("_select_grid_row_control: {} left selection unreadable \u2014 cannot verify", gesture);
            landed = true;
        }
        if (*landed) {
            remember(row_class, gesture);
            if (gesture != GESTURE_LEGACY_CELL_SELECT)
                log.info("_select_grid_row_control: cursor landed via {} (row {})", gesture, row_text(row_number));
            return true;
        }
        log.warning("_select_grid_row_control: {} did not move the cursor to row {}", gesture, row_text(row_number));
    }
    return false;
}

}  // namespace lumenook_desktop::automation::drake::record_list

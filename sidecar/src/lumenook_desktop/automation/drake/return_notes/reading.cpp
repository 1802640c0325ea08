#include "lumenook_desktop/automation/drake/return_notes/reading.hpp"

#include <chrono>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/return_notes/controls.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_notes::reading {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_notes.reading"};

void sleep_seconds(const DrakeDesktop& desktop, double seconds) {
    desktop.clock()->sleep_for(std::chrono::duration_cast<lumenook::common::Duration>(std::chrono::duration<double>(seconds)));
}
}  // namespace

OpenedScreen wait_for_screen(const DrakeDesktop& desktop, const MaybeElement& menu) {
    OpenedScreen opened{.screen = std::nullopt, .menu = menu};
    const double start = monotonic_seconds(*desktop.clock());
    bool reconnected = false;
    while (true) {
        if (const auto screens = connection::list_tax_windows(opened.menu); !screens.empty()) {
            opened.screen = screens.front();
            return opened;
        }
        const double elapsed = monotonic_seconds(*desktop.clock()) - start;
        if (elapsed >= layout::SCREEN_WAIT_TIMEOUT_S) break;
        if (!reconnected && elapsed > layout::SCREEN_WAIT_TIMEOUT_S / 2) {
            reconnected = true;
            const auto again = connection::connect_to_drake(desktop);
            if (again.ok && again.menu) {
                log.info("return_notes: reconnected while waiting for the screen");
                opened.menu = again.menu;
            }
        }
        sleep_seconds(desktop, layout::SCREEN_POLL_INTERVAL_S);
    }
    log.warning("return_notes: no screen opened within {:.1f}s", layout::SCREEN_WAIT_TIMEOUT_S);
    return opened;
}

std::vector<layout::NoteSlot> read_slots(const MaybeElement& screen) {
    std::vector<layout::NoteSlot> slots;
    for (int k = 0; k < layout::RECORDS_PER_SCREEN; ++k) {
        auto aids = layout::record_aids(k);
        const auto screen_form = controls::find_control(screen, aids.screen_form);
        const auto body = controls::find_control(screen, aids.body);
        if (!screen_form || !body) {
            log.warning("return_notes: record {} of the Notes screen not found; {} record(s) read", k, slots.size());
            break;
        }
        auto stored = controls::read_control(screen_form);
        const bool free = stored.empty() && controls::read_control(body).empty();
        slots.push_back({.index = k, .aids = std::move(aids), .screen_form = std::move(stored), .free = free});
    }
    return slots;
}

}  // namespace lumenook_desktop::automation::drake::return_notes::reading

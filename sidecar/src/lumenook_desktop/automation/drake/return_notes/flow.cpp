#include "lumenook_desktop/automation/drake/return_notes/flow.hpp"

#include <exception>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/return_notes/composing.hpp"
#include "lumenook_desktop/automation/drake/return_notes/controls.hpp"
#include "lumenook_desktop/automation/drake/return_notes/matching.hpp"
#include "lumenook_desktop/automation/drake/return_notes/reading.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_notes::flow {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_notes.flow"};

contracts::WriteNotesResult failure(std::string message) {
    return contracts::WriteNotesResult{.success = false, .error_message = std::move(message)};
}

// The notes of one record: one key, in call order. An empty key is never shared.
struct Group {
    std::string key;
    std::vector<const contracts::NoteToWrite*> notes;
    std::vector<std::size_t> positions;  // from 1, for the progress messages
};

std::vector<Group> group_by_key(const std::vector<contracts::NoteToWrite>& notes) {
    std::vector<Group> groups;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        auto key = matching::note_key(notes[i]);
        Group* into = nullptr;
        if (!key.empty())
            for (auto& g : groups)
                if (!g.key.empty() && matching::compare_form(g.key) == matching::compare_form(key)) into = &g;
        if (!into) into = &groups.emplace_back(Group{.key = std::move(key), .notes = {}, .positions = {}});
        into->notes.push_back(&notes[i]);
        into->positions.push_back(i + 1);
    }
    return groups;
}

std::string body_of(const Group& group) {
    std::string body;
    for (const auto* note : group.notes) {
        if (!body.empty()) body += "\n\n";
        body += composing::compose_body(*note);
    }
    return body;
}

// Writes into the control when it is found; whether it was found and written.
bool write_if_found(const DrakeDesktop& desktop, const MaybeElement& screen, const std::string& aid,
                    const std::string& value) {
    const auto control = controls::find_control(screen, aid);
    return control && controls::write_control(desktop, *control, value);
}

void close_screens(const DrakeDesktop& desktop, const MaybeElement& menu) {
    if (const auto closed = connection::close_all_forms(desktop, menu); !closed.closed)
        log.warning("return_notes: {} screen(s) still open after the close", closed.remaining);
}
}  // namespace

connection::Connection connect_for_notes(const DrakeDesktop& desktop, const std::pair<MaybeElement, MaybeElement>& pair) {
    std::optional<connection::WindowPair> held;
    if (pair.first && pair.second) held = connection::WindowPair{pair.first, pair.second};
    return connection::reuse_or_connect(desktop, held);
}

void narrate(const Progress& progress, const std::string& message) {
    if (!progress) return;
    try {
        progress(message);
    } catch (const std::exception& e) {
        log.debug("return_notes: progress sink failed \u2014 {}", e.what());
    }
}

contracts::WriteNotesResult write_return_notes(const DrakeDesktop& desktop, const std::vector<contracts::NoteToWrite>& notes,
                                               const std::string& preparer, const Progress& progress,
                                               std::stop_token cancel, const std::pair<MaybeElement, MaybeElement>& pair) {
    if (notes.empty()) return contracts::WriteNotesResult{.success = true};
    const auto connected = connect_for_notes(desktop, pair);
    if (!connected.ok) return failure(connected.error.empty() ? MSG_CONNECT_FAILED : connected.error);
    if (!connected.menu) return failure(MSG_NO_RETURN);
    MaybeElement menu = connected.menu;

    narrate(progress, MSG_CLOSING);
    connection::close_all_forms(desktop, menu);
    narrate(progress, MSG_OPENING);
    const auto navigated = navigation::navigate_to(
        desktop, menu, contracts::DesktopLocator{.type = "automationId", .value = layout::NOTE_BUTTON_AID});
    if (!navigated.first) return failure(navigated.second.empty() ? MSG_NAVIGATION_FAILED : navigated.second);
    const auto opened = reading::wait_for_screen(desktop, menu);
    if (!opened.screen) return failure(MSG_SCREEN_NOT_OPEN);
    menu = opened.menu;
    const auto& screen = opened.screen;
    auto slots = reading::read_slots(screen);
    if (slots.empty()) return failure(MSG_NO_SLOTS);

    const auto today = composing::date_text(desktop.clock()->system_now());
    const auto completed_by = composing::first_characters(composing::completion_name(preparer), layout::COMPLETED_BY_MAX_LEN);
    const auto taken_by = composing::trimmed(preparer);
    contracts::WriteNotesResult result;
    for (const auto& group : group_by_key(notes)) {
        if (cancel.stop_requested()) {
            log.info("return_notes: cancelled after {} note(s) written", result.written_note_ids.size());
            break;
        }
        const auto chosen = matching::pick_slot(slots, group.key);
        if (!chosen) {
            result.capacity_reached = true;
            break;
        }
        for (std::size_t i = 0; i < group.notes.size(); ++i)
            narrate(progress, fmt::format("Writing note {} of {} \u2014 {}", group.positions[i], notes.size(),
                                          group.notes[i]->label));
        auto& slot = slots[*chosen];
        const auto body = controls::find_control(screen, slot.aids.body);
        const auto screen_form = controls::find_control(screen, slot.aids.screen_form);
        if (!body || !screen_form) {
            log.warning("return_notes: record {} vanished; its note stays pending", slot.index);
            continue;
        }
        if (!controls::write_control(desktop, *body, body_of(group))) {
            log.warning("return_notes: the body of record {} could not be written; its note stays pending", slot.index);
            continue;
        }
        controls::write_control(desktop, *screen_form, group.key);
        write_if_found(desktop, screen, slot.aids.date, today);
        if (!taken_by.empty()) write_if_found(desktop, screen, slot.aids.taken_by, preparer);
        write_if_found(desktop, screen, slot.aids.date_completed, today);
        write_if_found(desktop, screen, slot.aids.completed_by, completed_by);

        const auto read_back = controls::read_control(screen_form);
        slot.screen_form = read_back;
        slot.free = false;
        slot.written_now = true;
        if (matching::compare_form(read_back) != matching::compare_form(group.key)) {
            log.warning("return_notes: record {}'s Screen/Form did not read back as written; its note(s) stay pending",
                        slot.index);
            continue;
        }
        for (const auto* note : group.notes) result.written_note_ids.push_back(note->note_id);
    }
    close_screens(desktop, menu);
    result.success = !result.written_note_ids.empty();
    if (!result.success) result.error_message = MSG_NOTHING_WRITTEN;
    log.info("return_notes: {} of {} note(s) written{}", result.written_note_ids.size(), notes.size(),
             result.capacity_reached ? " (the screen ran out of records)" : "");
    return result;
}

}  // namespace lumenook_desktop::automation::drake::return_notes::flow

#include "lumenook_desktop/automation/drake/preparer_notepad.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/return_notes/composing.hpp"
#include "lumenook_desktop/automation/drake/return_notes/controls.hpp"
#include "lumenook_desktop/automation/drake/return_notes/reading.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::preparer_notepad {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.preparer_notepad"};
namespace composing = return_notes::composing;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string without_trailing_space(std::string text) {
    while (!text.empty() && is_space(text.back())) text.pop_back();
    return text;
}

// Seconds since the epoch of an ISO 8601 time ("2026-03-01T10:00:00", optional fraction, "Z" or an
// offset); nothing for anything else, which then counts as undated.
std::optional<double> epoch_seconds(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) != 6)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t pos = static_cast<std::size_t>(consumed);
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        double scale = 0.1;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10) fraction += (text[pos] - '0') * scale;
    }
    int offset = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh = 0, om = 0;
        if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
        offset = (text[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else if (pos < text.size() && text[pos] != 'Z' && text[pos] != 'z') {
        return std::nullopt;
    }
    // Days from the civil date (proleptic Gregorian), without the C library's time zone.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset) + fraction;
}

// Dated notes first, the most recent first; undated ones after them; ties keep the caller's order.
std::vector<const contracts::NoteToWrite*> in_block_order(const std::vector<contracts::NoteToWrite>& notes) {
    std::vector<std::pair<std::optional<double>, const contracts::NoteToWrite*>> keyed;
    for (const auto& note : notes)
        keyed.emplace_back(note.updated_at ? epoch_seconds(*note.updated_at) : std::nullopt, &note);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first) return *a.first > *b.first;
        return a.first.has_value() && !b.first.has_value();
    });
    std::vector<const contracts::NoteToWrite*> out;
    for (const auto& [_, note] : keyed) out.push_back(note);
    return out;
}

bool line_starts_with(const std::string& text, std::size_t line_start, const char* marker) {
    return std::string_view(text).substr(line_start).starts_with(marker);
}

// Where the block stands: [begin, end) from its start line to the end of its end marker.
std::optional<std::pair<std::size_t, std::size_t>> find_block(const std::string& text) {
    std::optional<std::size_t> last_start;
    const std::string_view end_marker = BLOCK_END;
    for (std::size_t line = 0; line <= text.size();) {
        if (line_starts_with(text, line, BLOCK_START_PREFIX)) last_start = line;
        else if (line_starts_with(text, line, BLOCK_END) && last_start) return std::pair{*last_start, line + end_marker.size()};
        const auto next = text.find('\n', line);
        if (next == std::string::npos) break;
        line = next + 1;
    }
    return std::nullopt;
}
}  // namespace

std::string compose_block(const std::vector<contracts::NoteToWrite>& notes, const std::string& preparer,
                          lumenook::common::SystemTime date) {
    std::vector<std::string> lines{fmt::format("{} (updated {}) ---", BLOCK_START_PREFIX, composing::date_text(date))};
    const auto name = composing::trimmed(preparer);
    for (const auto* note : in_block_order(notes)) {
        lines.emplace_back();
        const auto label = composing::trimmed(note->label);
        lines.push_back(name.empty() ? label : label + " \u2014 " + name);
        const auto body = composing::trimmed(note->text);
        for (std::size_t start = 0; start <= body.size();) {
            const auto end = body.find('\n', start);
            const auto line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
            lines.push_back(without_trailing_space("  " + line));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    lines.emplace_back();
    lines.emplace_back(BLOCK_END);
    std::string block;
    for (std::size_t i = 0; i < lines.size(); ++i) block += (i ? "\n" : "") + lines[i];
    return block;
}

std::string merge_into_notepad(const std::string& existing, const std::string& block) {
    if (const auto found = find_block(existing))
        return existing.substr(0, found->first) + block + existing.substr(found->second);
    const auto kept = without_trailing_space(existing);
    if (composing::trimmed(kept).empty()) return block;
    return kept + "\n\n" + block;
}

contracts::WriteNotesResult write_preparer_notes(const DrakeDesktop& desktop,
                                                 const std::vector<contracts::NoteToWrite>& notes,
                                                 const std::string& preparer, const return_notes::flow::Progress& progress,
                                                 std::stop_token cancel, const std::pair<MaybeElement, MaybeElement>& pair,
                                                 std::optional<lumenook::common::SystemTime> date) {
    using return_notes::flow::narrate;
    const auto failure = [](std::string message) {
        return contracts::WriteNotesResult{.success = false, .error_message = std::move(message)};
    };
    if (notes.empty()) return contracts::WriteNotesResult{.success = true};
    if (cancel.stop_requested()) return failure(MSG_CANCELLED);
    const auto connected = return_notes::flow::connect_for_notes(desktop, pair);
    if (!connected.ok) return failure(connected.error.empty() ? return_notes::flow::MSG_CONNECT_FAILED : connected.error);
    if (!connected.menu) return failure(return_notes::flow::MSG_NO_RETURN);

    narrate(progress, return_notes::flow::MSG_CLOSING);
    connection::close_all_forms(desktop, connected.menu);
    narrate(progress, MSG_OPENING);
    const auto navigated = navigation::navigate_to(
        desktop, connected.menu, contracts::DesktopLocator{.type = "automationId", .value = PAD_BUTTON_AID});
    if (!navigated.first) return failure(navigated.second.empty() ? MSG_NAVIGATION_FAILED : navigated.second);
    const auto opened = return_notes::reading::wait_for_screen(desktop, connected.menu);
    if (!opened.screen) return failure(MSG_SCREEN_NOT_OPEN);
    const auto box = uia_find::find_by_auto_id(opened.screen, PAD_TEXT_AID);
    if (!box) return failure(MSG_NO_TEXT_BOX);

    const auto existing = return_notes::controls::read_control_text(box);
    const auto block = compose_block(notes, preparer, date.value_or(desktop.clock()->system_now()));
    const auto merged = merge_into_notepad(existing, block);
    narrate(progress, fmt::format("Writing {} review note(s) to the preparer notepad...", notes.size()));
    if (!return_notes::controls::write_control(desktop, *box, merged)) return failure(MSG_WRITE_FAILED);
    if (const auto closed = connection::close_all_forms(desktop, opened.menu); !closed.closed)
        log.warning("preparer_notepad: {} screen(s) still open after the close", closed.remaining);

    const auto kept = merged.size() >= block.size() ? merged.size() - block.size() : 0;
    log.info("preparer_notepad: {} note(s) written, {} character(s) of existing text kept", notes.size(), kept);
    contracts::WriteNotesResult result{.success = true};
    for (const auto& note : notes) result.written_note_ids.push_back(note.note_id);
    return result;
}

}  // namespace lumenook_desktop::automation::drake::preparer_notepad

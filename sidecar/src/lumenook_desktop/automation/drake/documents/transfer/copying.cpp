#include "lumenook_desktop/automation/drake/documents/transfer/copying.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/keys.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/refusals.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/settle.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/view_print/saving.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace w = platform::win32;
namespace clip = view_print::saving;

namespace {
const logging::Logger copying_log{"lumenook_desktop.automation.drake.documents.transfer.copying"};

struct Gesture {
    bool every_row = false;
    std::vector<int> positions{};
};

struct GestureResult {
    std::vector<std::string> landed{};
    std::string failure{};
};

std::vector<Gesture> plan_gestures(const std::vector<SourceRow>& rows, const std::vector<int>& taken) {
    const bool any_folder = std::any_of(rows.begin(), rows.end(), [](const SourceRow& r) { return r.folder(); });
    const auto readable = std::count_if(rows.begin(), rows.end(), [](const SourceRow& r) { return r.file(); });
    // Ctrl+A only when it takes nothing but pending files: present ones would land again renamed.
    if (!any_folder && static_cast<long>(taken.size()) == readable) return {{.every_row = true, .positions = taken}};
    std::vector<Gesture> gestures;
    for (const int position : taken) {
        if (gestures.empty() || gestures.back().positions.back() + 1 != position) gestures.push_back({});
        gestures.back().positions.push_back(position);
    }
    return gestures;
}

std::string never_arrived(std::size_t arrived, std::size_t expected, const std::vector<std::string>& missing) {
    std::string names;
    for (std::size_t i = 0; i < missing.size() && i < 3; ++i) {
        if (i > 0) names += ", ";
        names += contracts::quote_value(missing[i]);
    }
    const auto more = missing.size() > 3 ? fmt::format(" and {} more", missing.size() - 3) : std::string();
    return fmt::format("{} of {} file(s) reached Client Files \u2014 {}{} never arrived", arrived, expected, names, more);
}

// Select, read back, Ctrl+C, refusal check, Ctrl+V, arrival check; never a pointer click.
GestureResult run_gesture(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window, const Element& grid,
                          const Element& pane, const Gesture& gesture, const std::vector<int>& intended,
                          const std::vector<std::string>& labels, Settling& settling) {
    auto failure = gesture.every_row ? select_every_row(desktop, window, grid, FILE_GRID_SUBJECT)
                                     : select_row_run(desktop, window, grid, gesture.positions, FILE_GRID_SUBJECT);
    if (!failure.empty()) return {{}, std::move(failure)};
    // After the paste a wrong file would already be in the taxpayer's cabinet.
    if (failure = verify_selection(grid, intended, FILE_GRID_SUBJECT); !failure.empty()) return {{}, std::move(failure)};

    auto* win32 = desktop.win32();
    const auto saved = clip::take_clipboard(*win32);
    const auto restore = [&] { clip::restore_clipboard(*win32, saved); };
    const auto dialogs_before = dialog_handles(window);
    if (!focus_for_keys(desktop, window, grid) || !press_chord(desktop, {w::VK_CONTROL, 'C'})) {
        restore();
        return {{}, "the selected portal files could not be copied"};
    }
    pause(desktop, AFTER_COPY_SECONDS);
    // A silent zero-copy must never read as success.
    if (const auto refusal = take_refusal(window, dialogs_before)) {
        restore();
        return {{}, fmt::format("Drake refused the copy \u2014 {}", *refusal)};
    }
    if (settling.destination && fs) {
        settling.before.clear();
        if (const auto entries = fs->list(*settling.destination))
            for (const auto& entry : *entries) settling.before.insert(platform::fs::join(*settling.destination, entry.name));
    }
    bool focused = focus_for_keys(desktop, window, pane);
    if (focused) {
        pause(desktop, AFTER_PANE_FOCUS_SECONDS);
        focused = focus_for_keys(desktop, window, pane) && press_chord(desktop, {w::VK_CONTROL, 'V'});
    }
    if (!focused) {
        restore();
        return {{}, "the Client Files pane could not be focused to paste into"};
    }
    auto landed = await_arrivals(desktop, fs, window, labels, settling);
    restore();
    GestureResult result;
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < landed.size(); ++i) {
        if (landed[i].empty()) {
            missing.push_back(labels[i]);
        } else {
            result.landed.push_back(std::move(landed[i]));
        }
    }
    if (!missing.empty()) result.failure = never_arrived(result.landed.size(), labels.size(), missing);
    return result;
}
}  // namespace

std::string budget_sentence(int copied, int capped, int budget) {
    return fmt::format(
        "Copied {} file(s), but {} more are still waiting \u2014 this sync stops at {} files per client ({} left when this "
        "folder was reached). Run the sync again to continue.",
        copied, capped, FILES_PER_CLIENT, budget);
}

CopyOutcome copy_pending_files(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                               const CopyRequest& request) {
    const auto started = monotonic_seconds(*desktop.clock());
    auto grid = find_live_by_aid(window, FILE_GRID_AID);
    if (!grid) return {.error = "DataGridView1 not found."};
    auto pane = find_by_aid(window, CLIENT_FILES_PANE_AID);
    if (!pane) return {.error = "the Client Files pane (DdmListView1) was not on screen to paste into."};

    const auto rows = request.rows ? *request.rows : read_source_rows(*grid);
    const auto kept = reconcile_with_disk(request.snapshot, fs);
    const auto pending = pending_rows(rows, kept, request.taken_names);
    CopyOutcome outcome{.skipped_already_present = pending.skipped_already_present};
    if (pending.positions.empty()) {
        copying_log.info("copy_pending_files: nothing pending here");
        return outcome;
    }
    const int budget = std::max(request.budget, 0);
    const auto take = std::min<std::size_t>(pending.positions.size(), static_cast<std::size_t>(budget));
    const std::vector<int> taken(pending.positions.begin(), pending.positions.begin() + static_cast<long>(take));
    const int capped = static_cast<int>(pending.positions.size() - take);
    for (const int position : pending.collisions)
        if (std::find(taken.begin(), taken.end(), position) != taken.end())
            outcome.collisions.push_back(rows[static_cast<std::size_t>(position)].name);
    if (taken.empty()) {
        outcome.remaining = capped;
        outcome.error = budget_sentence(0, capped, budget);
        outcome.budget_spent = true;
        return outcome;
    }

    Settling settling{.destination = request.destination, .reselect = request.reselect};
    if (!settling.destination) settling.destination = destination_folder({kept.begin(), kept.end()});
    const auto gestures = plan_gestures(rows, taken);
    int done = 0;  // files whose gesture ran
    for (std::size_t g = 0; g < gestures.size(); ++g) {
        const auto& gesture = gestures[g];
        if (g > 0) {
            // The anchors survive one copy and paste but not the next.
            if (auto again = find_live_by_aid(window, FILE_GRID_AID)) grid = std::move(again);
            pane = find_by_aid(window, CLIENT_FILES_PANE_AID);
            if (!pane) {
                const int left = static_cast<int>(taken.size()) - done;
                outcome.remaining = left + capped;
                outcome.error = fmt::format(
                    "the Client Files pane left the screen partway through the copy, so {} file(s) were not copied.", left);
                break;
            }
        }
        std::vector<int> intended = gesture.positions;
        if (gesture.every_row) {
            intended.clear();
            const auto listed = grid_rows(*grid).size();
            for (std::size_t i = 0; i < listed; ++i) intended.push_back(static_cast<int>(i));
        }
        std::vector<std::string> labels;
        for (const int position : gesture.positions) labels.push_back(rows[static_cast<std::size_t>(position)].label);
        auto result = run_gesture(desktop, fs, window, *grid, *pane, gesture, intended, labels, settling);
        outcome.copied += static_cast<int>(result.landed.size());
        outcome.landed_paths.insert(outcome.landed_paths.end(), result.landed.begin(), result.landed.end());
        done += static_cast<int>(gesture.positions.size());
        if (!result.failure.empty()) {
            copying_log.warning("copy_pending_files: gesture {} of {} stopped after {} of {} file(s)", g + 1, gestures.size(),
                                result.landed.size(), gesture.positions.size());
            outcome.remaining = static_cast<int>(taken.size()) - outcome.copied + capped;
            outcome.error = std::move(result.failure);
            break;
        }
    }
    if (outcome.error.empty()) {
        outcome.remaining = static_cast<int>(taken.size()) - outcome.copied + capped;
        if (capped > 0) {
            outcome.error = budget_sentence(outcome.copied, capped, budget);
            outcome.budget_spent = true;
        }
    }
    std::sort(outcome.landed_paths.begin(), outcome.landed_paths.end());
    copying_log.info("copy_pending_files: {} copied, {} already present, {} remaining in {:.1f} s", outcome.copied,
                     outcome.skipped_already_present, outcome.remaining, monotonic_seconds(*desktop.clock()) - started);
    return outcome;
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer

#pragma once
// The latched pause request of one run, shared by the dialog watcher's thread (which requests it when
// a watched dialog appears and drops the on-screen detection when it goes), the automation thread
// (which polls `is_active` between fields) and the run worker (which clears it at the end of a pause
// cycle). The vanishing of the window never releases the latch: only `clear` does.
//
// States: idle -> requested (latch and detection set, dialog stored) -> detection cleared (latch and
// dialog kept) -> idle by `clear`. A new request in any state replaces the dialog and sets both.
// Threading: every operation may be called from any thread. `request` stores the dialog before it
// sets detection, so a reader that sees detection set also finds a dialog.
#include <atomic>
#include <mutex>
#include <optional>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

class PauseSignal {
public:
    // `seen_at` is when the watcher saw the dialog; the first time since the last `clear` is kept.
    void request(const BlockingDialog& dialog, std::optional<lumenook::common::SteadyTime> seen_at = std::nullopt);
    // The dialog is still seen on screen.
    bool is_set() const { return detection_.load(); }
    // A pause is owed: latched, or still seen.
    bool is_active() const;
    std::optional<BlockingDialog> detected_dialog() const;
    // When the pause owed now was first seen, if the requester said; nothing once cleared.
    std::optional<lumenook::common::SteadyTime> detected_at() const;
    void clear_detection() { detection_.store(false); }
    void clear();

private:
    mutable std::mutex mu_;
    std::optional<BlockingDialog> dialog_;
    std::optional<lumenook::common::SteadyTime> detected_at_;
    bool latch_ = false;
    std::atomic<bool> detection_{false};
};

}  // namespace lumenook_desktop::automation::drake::dialogs

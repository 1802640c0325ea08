#pragma once
// The desktop the Drake layer drives, held once per process: the UI Automation client, the Win32
// seam, the screen-capture seam (run frames), the system seam (the environment snapshot), the Clock, the two process-wide guards of the dialog scanner (one for full scans, one for the
// guarded reads behind a modal), the one of its message-box probe, the two of the field writers (timed
// writes, drop-down item reads) and the one of the connection's attach.
// The process creates one `DrakeDesktop` at start (the sidecar's
// entry from the platform, a test from the simulated desktop) and hands the same object to every run
// and every operation, so that every scan path uses one UI Automation entry point and one pair of
// guards. Without seams (off Windows, no simulated desktop) nothing is found and nothing is pressed.
// In the sidecar's simulated mode the seams are those of a simulated desktop loaded from a scenario.
//
// Ownership: shared (`DrakeDesktopPtr`); guard threads abandoned by a time-out keep it alive.
// Threading: the seams are thread-safe; the guards serialise themselves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "platform/fs.hpp"
#include "platform/screen_capture.hpp"
#include "platform/sys.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake {

// A Windows process id as GetWindowThreadProcessId answers it.
using ProcessId = std::uint32_t;

struct DesktopSeams {
    // Without an automation object the platform has no UI Automation.
    platform::uia::AutomationPtr automation{};
    std::shared_ptr<platform::win32::Api> win32{};
    // Without them run frames have no screen to grab and the snapshot has no system to ask.
    std::shared_ptr<platform::screen_capture::Api> screen{};
    std::shared_ptr<platform::sys::Api> sys{};
    std::shared_ptr<lumenook::common::Clock> clock{};
    // The disk Drake Documents' pastes land on, which the portal sync reads back; without one the
    // machine's own (a simulated desktop brings a disk of its own).
    platform::fs::ApiPtr files{};
    // Whatever the seams' implementation needs kept alive as long as they are used (the simulated
    // desktop with the programs on it); the holder keeps it.
    std::shared_ptr<const void> owner{};
};

class DrakeDesktop : public std::enable_shared_from_this<DrakeDesktop> {
public:
    // A missing clock is the real one.
    explicit DrakeDesktop(DesktopSeams seams);

    // The scanner's capability flag: UI Automation is there to ask.
    bool has_uia() const { return uia_->automation != nullptr; }
    // Windows' window functions are there to call; without them this is not a Windows desktop.
    bool has_win32() const { return win32_ != nullptr; }
    // The client every lookup and scan goes through.
    const UiaClientPtr& uia() const { return uia_; }
    // The Win32 seam, or null without one.
    platform::win32::Api* win32() const { return win32_.get(); }
    // The same seam shared, for holders that outlive a call (the run screenshots).
    const std::shared_ptr<platform::win32::Api>& win32_shared() const { return win32_; }
    // The screen-capture seam, or null without one.
    const std::shared_ptr<platform::screen_capture::Api>& screen() const { return screen_; }
    // The system seam, or null without one (no Windows desktop to describe).
    platform::sys::Api* sys() const { return sys_.get(); }
    const std::shared_ptr<lumenook::common::Clock>& clock() const { return clock_; }

    timed_call::Guard& scan_guard() const { return scan_guard_; }
    timed_call::Guard& read_guard() const { return read_guard_; }
    // The field writers' own: one for timed writes, one for drop-down item reads. While an abandoned
    // one still runs, the next start of its kind is refused.
    timed_call::Guard& write_guard() const { return write_guard_; }
    timed_call::Guard& item_read_guard() const { return item_read_guard_; }
    // The message-box probe the dialog watcher and the live watched check share, and the connection's
    // attach: while one of them is held by a hung Drake, later ones wait on it instead of piling up.
    timed_call::Guard& message_box_guard() const { return message_box_guard_; }
    timed_call::Guard& connect_guard() const { return connect_guard_; }

    // How many closes of Drake's tax screens have left none open. Drake saves a screen as it closes,
    // so a screen open when the count was read has been saved once it has grown. Any thread.
    std::uint64_t screens_cleared() const { return screens_cleared_.load(); }
    void note_screens_cleared() const { screens_cleared_.fetch_add(1); }

    // An element of this desktop around a raw one.
    Element element(platform::uia::ElementPtr raw) const { return Element{uia_, std::move(raw)}; }

private:
    std::shared_ptr<lumenook::common::Clock> clock_;
    UiaClientPtr uia_;
    std::shared_ptr<platform::win32::Api> win32_;
    std::shared_ptr<platform::screen_capture::Api> screen_;
    std::shared_ptr<platform::sys::Api> sys_;
    std::shared_ptr<const void> owner_;
    mutable timed_call::Guard scan_guard_;
    mutable timed_call::Guard read_guard_;
    mutable timed_call::Guard write_guard_;
    mutable timed_call::Guard item_read_guard_;
    mutable timed_call::Guard message_box_guard_;
    mutable timed_call::Guard connect_guard_;
    mutable std::atomic<std::uint64_t> screens_cleared_{0};
};
using DrakeDesktopPtr = std::shared_ptr<const DrakeDesktop>;

// Seconds on the clock's monotonic time line, as pause timings record them.
double monotonic_seconds(const lumenook::common::Clock& clock);

}  // namespace lumenook_desktop::automation::drake

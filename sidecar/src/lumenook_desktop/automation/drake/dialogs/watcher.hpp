#pragma once
// The dialog watcher of one run: a background thread that every `WATCH_POLL_SECONDS` lists the
// top-level windows through plain Win32 calls, matches them against the watch specs, adds one cheap UI
// Automation probe for Drake's message box, and requests a pause on the run's `PauseSignal` the moment
// a watched dialog appears (on the rising edge only: once per appearance). When every watched dialog
// has left the screen it clears the signal's detection, never its latch.
//
//   DialogWatcher watcher(signal, desktop, {.drake_pid = pid, .enricher = ..., .probe = ...});
//   watcher.start();   // the run worker, before the return is opened
//   ...
//   watcher.stop();    // the run's final clean-up; waits at most 2.0 s
//
// Ownership: the thread shares the signal, the desktop and the options with the watcher object; a stop
// whose thread does not end in time leaves it to finish on its own (it never keeps the process alive),
// and the object may be destroyed meanwhile.
// Threading: `start`, `stop` and `poll_once` from one controlling thread; the thread is the only writer
// of the present set and first-seen times. A failing poll is logged and the next one follows.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/watch_specs.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr double WATCH_POLL_SECONDS = 0.1;
inline constexpr double WATCH_JOIN_TIMEOUT_SECONDS = 2.0;

// (rule id, matched window) -> a richer dialog, or nothing to keep the watch rule's own.
using Enricher = std::function<std::optional<BlockingDialog>(const std::string& rule_id, const WindowInfo& window)>;
// Called once per poll; a dialog or nothing.
using WatchProbe = std::function<std::optional<BlockingDialog>()>;
// Rule ids to ignore on this poll.
using Suppression = std::function<std::set<std::string>()>;

struct WatcherOptions {
    std::optional<ProcessId> drake_pid{};  // only that process's windows count when given
    double poll_seconds = WATCH_POLL_SECONDS;
    std::vector<WindowWatchSpec> specs = window_watch_specs();
    WindowEnumerator enumerator{};
    Enricher enricher{};
    WatchProbe probe{};
    Suppression suppressed{};
};

class DialogWatcher {
public:
    DialogWatcher(std::shared_ptr<PauseSignal> signal, DrakeDesktopPtr desktop, WatcherOptions options = {});
    // Stops the thread (see `stop`).
    ~DialogWatcher();
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    // Starts the thread unless it runs; a restart forgets what the last run saw.
    void start();
    // Asks the thread to stop and waits for it at most `join_timeout` seconds.
    void stop(double join_timeout = WATCH_JOIN_TIMEOUT_SECONDS);
    bool running() const;
    // One poll on the caller's thread (tests and benchmarks drive the watcher this way unstarted).
    void poll_once();

    struct Loop;

private:
    std::shared_ptr<PauseSignal> signal_;
    DrakeDesktopPtr desktop_;
    std::shared_ptr<const WatcherOptions> options_;
    std::shared_ptr<Loop> loop_;  // the current (or last) thread's state
};

}  // namespace lumenook_desktop::automation::drake::dialogs

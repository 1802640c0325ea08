#pragma once
// The sidecar's lifecycle around the process record: its status view and the "sidecar-status" event,
// emptying the record, killing the running child and leftovers of earlier runs, and the three stops
// (on request or at exit, when the host is idle, and the deferred stop once the last run or operation
// is released).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include <common/http_client.hpp>

#include "app.hpp"
#include "error.hpp"
#include "platform/process.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::sidecar_lifecycle {

inline constexpr std::string_view kSidecarStatusEvent = "sidecar-status";

struct SidecarStatus {
    bool running = false;
    std::optional<std::uint16_t> port;
    std::optional<std::uint32_t> pid;
    bool healthy = false;

    friend bool operator==(const SidecarStatus&, const SidecarStatus&) = default;
};

// `running` is true when the record holds a pid.
SidecarStatus sidecar_status_of(const state::SidecarProcessInfo& info);
// {"running", "port", "pid", "healthy"} in this order, absent values as null.
nlohmann::ordered_json sidecar_status_json(const SidecarStatus& status);

// The outside things sidecar supervision goes through. Start-up registers them as a managed state;
// when none is registered the platform's own are registered on first use. Tests register their own.
struct SidecarServices {
    std::shared_ptr<platform::ProcessSystem> processes;
    std::shared_ptr<lumenook::common::HttpClient> http;
};
SidecarServices& sidecar_services(AppHandle& app);

// Sends "sidecar-status" with the record's status to every window; a failure to send is ignored.
void emit_sidecar_status(AppHandle& app, AppState& state);
void emit_sidecar_status(platform::Desktop& desktop, const state::Shared<state::SidecarProcessInfo>& slot);
// Replaces the record with the empty one.
void clear_sidecar_record(AppState& state);
// True when the window "main" exists and says it is visible.
bool main_window_visible(AppHandle& app);

// Takes the running child out of `sidecar_child` and kills its tree, waiting a bounded time for it to
// end. Nothing happens (and nothing is logged) when the slot is empty. Called under `sidecar_op_lock`.
void kill_sidecar_child_only(AppHandle& app, AppState& state);
// Kills the current user's sidecars left over from earlier runs of this installation: those whose host
// is gone. A running host's sidecar, of this installation or another, is left alone.
void sweep_orphaned_sidecars(AppHandle& app);

// Takes `sidecar_op_lock`; a phase left at Starting by a start that is no longer running (starts hold
// the lock for their whole length) is stale and is reset to Stopping, so that the next start or stop
// kills whatever that start left behind.
state::FairLocked<state::SidecarPhase>::Guard lock_sidecar_phase(AppState& state);

// Stops the sidecar whatever the host is doing; never fails.
void stop_sidecar_process(AppHandle& app, AppState& state);
// Stops the sidecar when the host is idle, else marks the stop deferred; never fails.
void stop_idle_sidecar(AppHandle& app, AppState& state);
// Completes a deferred stop when the main window is hidden and the host idle, or drops it when the
// main window is shown.
void maybe_complete_deferred_sidecar_stop(AppHandle& app);
// The run bookkeeping the idle stop brings up to date before it decides. The caller hands it down,
// because the device's run and Drake-operation slots are kept above supervision, which they use.
struct RunBookkeeping {
    // Forgets a local run the sidecar no longer carries; a failure is logged and the stop goes on.
    std::function<AppResult<bool>(AppHandle&, AppState&)> forget_finished_run;
    // Frees a Drake-operation slot that no local run backs.
    std::function<void(AppState&)> release_untracked_operation;
};

// Background task after the main window was hidden to the tray: brings the run bookkeeping up to date,
// then stops the sidecar or defers the stop.
void stop_sidecar_when_idle(AppHandle& app, const RunBookkeeping& bookkeeping);

}  // namespace lumenook_desktop_lib::sidecar_lifecycle

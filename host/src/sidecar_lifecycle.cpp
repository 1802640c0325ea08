#include "sidecar_lifecycle.hpp"

#include <chrono>
#include <filesystem>

#include "logging/logging.hpp"
#include "sidecar_program.hpp"

namespace lumenook_desktop_lib::sidecar_lifecycle {
namespace {

using namespace std::chrono_literals;
using state::SidecarPhase;

const logging::Logger log{"lumenook_desktop_lib::sidecar_lifecycle"};

// Kill and wait steps never hang the caller (who holds the lifecycle lock) for longer than this.
constexpr auto kKillWait = 10s;

void kill_sidecar_tree(platform::ChildProcess& process) {
    if (auto killed = process.kill_tree(); !killed) {
        log.warn("kill_sidecar_tree: tree kill failed for pid {}: {}", process.pid(), killed.error());
        return;
    }
    log.info("kill_sidecar_tree: {} terminated sidecar tree pid {}", process.tree_kill_call(), process.pid());
}

// The stop itself, once the caller holds the lock and has decided to stop.
void stop_under_lock(AppHandle& app, AppState& state, state::FairLocked<SidecarPhase>::Guard& phase) {
    *phase = SidecarPhase::Stopping;
    kill_sidecar_child_only(app, state);
    clear_sidecar_record(state);
    *phase = SidecarPhase::Stopped;
    state.sidecar_stop_deferred->exchange(false);
    emit_sidecar_status(app, state);
}

}  // namespace

SidecarStatus sidecar_status_of(const state::SidecarProcessInfo& info) {
    return {.running = info.pid.has_value(), .port = info.port, .pid = info.pid, .healthy = info.healthy};
}

nlohmann::ordered_json sidecar_status_json(const SidecarStatus& status) {
    nlohmann::ordered_json out;
    out["running"] = status.running;
    out["port"] = status.port ? nlohmann::ordered_json(*status.port) : nlohmann::ordered_json(nullptr);
    out["pid"] = status.pid ? nlohmann::ordered_json(*status.pid) : nlohmann::ordered_json(nullptr);
    out["healthy"] = status.healthy;
    return out;
}

SidecarServices& sidecar_services(AppHandle& app) {
    if (auto services = app.try_state<SidecarServices>()) return *services;
    app.manage(std::make_shared<SidecarServices>(
        SidecarServices{platform::make_process_system(), lumenook::common::make_http_client()}));
    return app.state<SidecarServices>();  // ours, or the one another thread registered first
}

void emit_sidecar_status(platform::Desktop& desktop, const state::Shared<state::SidecarProcessInfo>& slot) {
    (void)desktop.emit_all(kSidecarStatusEvent, sidecar_status_json(sidecar_status_of(slot.get())));
}

void emit_sidecar_status(AppHandle& app, AppState& state) { emit_sidecar_status(app.desktop(), *state.sidecar_slot); }

void clear_sidecar_record(AppState& state) { state.sidecar_slot->set(state::SidecarProcessInfo{}); }

bool main_window_visible(AppHandle& app) {
    auto main = app.desktop().window("main");
    if (!main) return false;
    auto visible = main->is_visible();
    return visible && *visible;
}

void kill_sidecar_child_only(AppHandle& app, AppState& state) {
    std::lock_guard lock(state.sidecar_child->mu);
    auto process = std::move(state.sidecar_child->process);
    if (!process) return;
    log.info("kill_sidecar_child_only: killing sidecar tree pid {}", process->pid());
    kill_sidecar_tree(*process);
    if (!process->wait_for_exit(app.clock(), kKillWait))
        log.warn("kill_sidecar_child_only: sidecar pid {} still running after {} s", process->pid(),
                 std::chrono::duration_cast<std::chrono::seconds>(kKillWait).count());
}

void sweep_orphaned_sidecars(AppHandle& app) {
    auto& processes = *sidecar_services(app).processes;
    // Only this installation's sidecar program: another installation's (or another user's) sidecars
    // are not leftovers of this host.
    auto ours = sidecar_program::bundled_sidecar_path(processes);
    if (ours) {
        // A running program is seen by its resolved file.
        std::error_code ec;
        if (auto resolved = std::filesystem::weakly_canonical(*ours, ec); !ec) ours = resolved;
    }
    bool cleared = false;
    if (ours) {
        // Another host's sidecar (a second profile's, say) is its own: only those whose host is gone.
        for (const auto& entry : sidecar_program::leftover_sidecars(processes, *ours)) {
            if (auto killed = processes.kill_tree(entry.pid); !killed) {
                log.warn("sweep_orphaned_sidecars: could not end pid {}: {}", entry.pid, killed.error());
                continue;
            }
            cleared = true;
        }
    }
    if (cleared) log.info("sweep_orphaned_sidecars: cleared leftover sidecar process(es)");
    else log.info("sweep_orphaned_sidecars: no leftover sidecar to clear");
}

state::FairLocked<SidecarPhase>::Guard lock_sidecar_phase(AppState& state) {
    auto phase = state.sidecar_op_lock->lock();
    if (*phase == SidecarPhase::Starting) {
        // Like an unfinished stop: whatever that start left running is killed by the next start or stop.
        log.warn("sidecar phase was left at Starting by a start that is no longer running; treating it as an unfinished stop");
        *phase = SidecarPhase::Stopping;
    }
    return phase;
}

void stop_sidecar_process(AppHandle& app, AppState& state) {
    auto phase = lock_sidecar_phase(state);
    stop_under_lock(app, state, phase);
}

void stop_idle_sidecar(AppHandle& app, AppState& state) {
    auto phase = lock_sidecar_phase(state);
    if (!state::host_is_idle(state)) {
        state.sidecar_stop_deferred->exchange(true);
        return;
    }
    if (*phase == SidecarPhase::Stopped) {
        state.sidecar_stop_deferred->exchange(false);
        return;
    }
    stop_under_lock(app, state, phase);
}

void maybe_complete_deferred_sidecar_stop(AppHandle& app) {
    auto& state = app.state<AppState>();
    if (!state.sidecar_stop_deferred->load()) return;
    if (main_window_visible(app)) {
        state.sidecar_stop_deferred->exchange(false);
        return;
    }
    if (!state::host_is_idle(state)) return;
    // stop_idle_sidecar takes the lifecycle lock and decides again.
    stop_idle_sidecar(app, state);
}

void stop_sidecar_when_idle(AppHandle& app, const RunBookkeeping& bookkeeping) {
    auto& state = app.state<AppState>();
    if (auto confirmed = bookkeeping.forget_finished_run(app, state); !confirmed)
        log.warn("stop_sidecar_when_idle: could not confirm run state: {}", confirmed.error().display());
    bookkeeping.release_untracked_operation(state);
    if (!state::host_is_idle(state)) {
        state.sidecar_stop_deferred->exchange(true);
        log.info("stop_sidecar_when_idle: deferred \u2014 active run or operation");
        return;
    }
    stop_idle_sidecar(app, state);
}

}  // namespace lumenook_desktop_lib::sidecar_lifecycle

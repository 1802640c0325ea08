#include "commands/sidecar.hpp"

#include <chrono>

#include "commands/sidecar_health_wait.hpp"
#include "commands/sidecar_launch.hpp"
#include "commands/sidecar_log.hpp"
#include "logging/logging.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module, not commands/sidecar.hpp
#include "sidecar_lifecycle.hpp"

namespace lumenook_desktop_lib::commands::sidecar {
namespace {

using namespace std::chrono_literals;
using lumenook_desktop_lib::sidecar::SidecarEndpoint;
using state::SidecarPhase;
namespace lifecycle = lumenook_desktop_lib::sidecar_lifecycle;

using PhaseGuard = state::FairLocked<SidecarPhase>::Guard;

// Puts the phase back to Stopped when a start leaves early, whichever way it leaves.
class StartScope {
public:
    explicit StartScope(PhaseGuard& phase) : phase_(phase) { *phase_ = SidecarPhase::Starting; }
    ~StartScope() {
        if (!succeeded_) *phase_ = SidecarPhase::Stopped;
    }
    StartScope(const StartScope&) = delete;
    StartScope& operator=(const StartScope&) = delete;
    void succeed() {
        succeeded_ = true;
        *phase_ = SidecarPhase::Ready;
    }

private:
    PhaseGuard& phase_;
    bool succeeded_ = false;
};

std::optional<SidecarEndpoint> endpoint_of(const state::SidecarProcessInfo& info) {
    if (!info.port || !info.token || !info.pid) return std::nullopt;
    return SidecarEndpoint{*info.port, *info.token, *info.pid};
}

// ["a", "b"]: each name quoted, as a debug listing shows it.
std::string debug_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + nlohmann::json(names[i]).dump();
    return out + "]";
}

void mark_healthy(AppState& state) {
    state.sidecar_slot->write([](state::SidecarProcessInfo& info) { info.healthy = true; });
}

// The Ready probe: the pair when the recorded sidecar still answers (5 s, then 30 s for a busy one).
std::optional<std::pair<std::uint16_t, std::string>> probe_ready(AppHandle& app, AppState& state) {
    const auto endpoint = endpoint_of(state.sidecar_slot->get());
    if (!endpoint) return std::nullopt;
    auto& services = lifecycle::sidecar_services(app);
    if (lumenook_desktop_lib::sidecar::check_sidecar_health(*services.http, *services.processes, *endpoint, 5s)) {
        mark_healthy(state);
        return std::pair{endpoint->port, endpoint->token};
    }
    log.warn("ensure_sidecar_ready: health probe missed {}s; re-probing for up to {}s before restarting (the sidecar "
             "may just be busy driving Drake)",
             5, 30);
    if (lumenook_desktop_lib::sidecar::check_sidecar_health(*services.http, *services.processes, *endpoint, 30s)) {
        log.info("ensure_sidecar_ready: sidecar answered on the second probe \u2014 it was busy");
        mark_healthy(state);
        return std::pair{endpoint->port, endpoint->token};
    }
    log.warn("ensure_sidecar_ready: sidecar marked Ready but health failed; restarting");
    return std::nullopt;
}

AppError start_cleanup(AppHandle& app, AppState& state, std::string sentence) {
    lifecycle::kill_sidecar_child_only(app, state);
    lifecycle::clear_sidecar_record(state);
    lifecycle::emit_sidecar_status(app, state);  // the scope puts the phase back to Stopped
    return AppError::sidecar(std::move(sentence));
}

AppResult<std::pair<std::uint16_t, std::string>> start_new_sidecar(AppHandle& app, AppState& state, PhaseGuard& phase) {
    StartScope scope(phase);
    auto& services = lifecycle::sidecar_services(app);
    const auto port = choose_sidecar_port();
    const auto token = make_sidecar_token();
    log.info("ensure_sidecar_ready: launching on port {}", port);

    auto spawned = spawn_sidecar_process(*services.processes, port, token);
    if (!spawned) return tl::unexpected(AppError::sidecar(spawned.error()));

    const auto pid = spawned->process->pid();
    const auto generation = state.sidecar_spawn_generation->fetch_add(1) + 1;
    state.sidecar_slot->set(state::SidecarProcessInfo{.token = token,
                                                      .sidecar_log_path = spawned->sidecar_log_path,
                                                      .process_log_path = spawned->process_log_path,
                                                      .pid = pid,
                                                      .port = port,
                                                      .healthy = false});
    {
        std::lock_guard lock(state.sidecar_child->mu);
        state.sidecar_child->process = std::move(spawned->process);  // an older handle is closed, not killed
    }
    watch_sidecar_exit(app, state, generation, pid);

    const SidecarEndpoint endpoint{port, token, pid};
    // The wait ends when the host shuts down, so that an exit never waits behind a slow start.
    const HealthWaitOptions wait{.stop = app.runtime().stop_token(), .child_running = [child = state.sidecar_child, pid] {
                                     std::lock_guard lock(child->mu);
                                     if (!child->process || child->process->pid() != pid) return false;
                                     const auto ended = child->process->has_exited();
                                     return ended && !*ended;
                                 }};
    if (auto healthy = wait_for_sidecar_health(*services.http, *services.processes, app.clock(), endpoint, wait); !healthy)
        return tl::unexpected(start_cleanup(app, state, healthy.error()));
    if (wait.stop.stop_requested()) return tl::unexpected(start_cleanup(app, state, std::string(kHealthWaitStopped)));
    if (auto agreed = sidecar_handshake(*services.http, *services.processes, endpoint); !agreed)
        return tl::unexpected(start_cleanup(app, state, agreed.error()));

    mark_healthy(state);
    scope.succeed();
    lifecycle::emit_sidecar_status(app, state);
    return std::pair{port, token};
}

}  // namespace

AppResult<std::pair<std::uint16_t, std::string>> ensure_sidecar_ready(AppHandle& app, AppState& state) {
    auto phase = lifecycle::lock_sidecar_phase(state);
    if (lifecycle::main_window_visible(app)) state.sidecar_stop_deferred->exchange(false);
    if (*phase == SidecarPhase::Ready) {
        if (auto ready = probe_ready(app, state)) return *ready;
    }
    if (*phase == SidecarPhase::Ready || *phase == SidecarPhase::Stopping) {
        // Restart: whatever still runs goes, without an event.
        lifecycle::kill_sidecar_child_only(app, state);
        lifecycle::clear_sidecar_record(state);
        *phase = SidecarPhase::Stopped;
    }
    return start_new_sidecar(app, state, phase);
}

void watch_sidecar_exit(AppHandle& app, AppState& state, std::uint32_t generation, std::uint32_t pid) {
    // A long-lived task of the runtime rather than a worker of the shared pool, which it would hold for
    // the sidecar's whole life. The runtime joins it before the desktop goes; it keeps alive the
    // lifecycle fields it touches and ends at its next tick once the runtime is asked to stop.
    app.runtime().spawn_long_lived([&desktop = app.desktop(), clock = app.runtime().clock_ptr(),
                                    slot = state.sidecar_slot, child = state.sidecar_child, op_lock = state.sidecar_op_lock,
                                    deferred = state.sidecar_stop_deferred, generations = state.sidecar_spawn_generation,
                                    generation, pid](std::stop_token stop) {
        while (clock->sleep_for(500ms, stop)) {
            if (generations->load() != generation) return;
            {
                std::lock_guard lock(child->mu);
                if (!child->process || child->process->pid() != pid) return;
                auto ended = child->process->has_exited();
                if (ended && !*ended) continue;
                child->process.reset();
            }
            if (generations->load() != generation) return;
            log.warn("sidecar child-exit watcher: process pid {} exited unexpectedly", pid);
            {
                auto phase = op_lock->lock();
                if (generations->load() != generation) return;
                *phase = SidecarPhase::Stopped;
            }
            slot->set(state::SidecarProcessInfo{});
            deferred->exchange(false);
            lifecycle::emit_sidecar_status(desktop, *slot);
            return;
        }
    });
}

void kick_ensure_sidecar_on_main_show(AppHandle& app) {
    auto& state = app.state<AppState>();
    state.sidecar_stop_deferred->exchange(false);
    if (auto ready = ensure_sidecar_ready(app, state); !ready)
        log.warn("kick_ensure_sidecar_on_main_show: {}", ready.error().display());
}

void register_sidecar_commands(CommandTable& table) {
    table.add("start_sidecar", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        auto& state = ctx.app.state<AppState>();
        auto ready = ensure_sidecar_ready(ctx.app, state);
        if (!ready) return fail(ready.error());
        log.info("start_sidecar: sidecar ready on port {}", ready->first);
        return ok(lifecycle::sidecar_status_json(lifecycle::sidecar_status_of(state.sidecar_slot->get())));
    });
    table.add("stop_sidecar", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        lifecycle::stop_sidecar_process(ctx.app, ctx.app.state<AppState>());
        return ok();
    });
    table.add("check_sidecar_health", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        auto& state = ctx.app.state<AppState>();
        const auto record = state.sidecar_slot->get();
        if (!record.port) return fail(AppError::sidecar("Sidecar not started"));
        if (!record.token) return fail(AppError::sidecar("No run token"));
        // Without a recorded child no process can prove it owns the port: the check then fails.
        const SidecarEndpoint endpoint{*record.port, *record.token, record.pid.value_or(0)};
        auto& services = lifecycle::sidecar_services(ctx.app);
        auto health = lumenook_desktop_lib::sidecar::check_sidecar_health(*services.http, *services.processes, endpoint, 5s);
        if (!health) {
            state.sidecar_slot->write([](state::SidecarProcessInfo& info) { info.healthy = false; });
            return fail(health.error());
        }
        mark_healthy(state);
        log.info("check_sidecar_health: sidecar healthy, adapters: {}", debug_list(health->supportedAdapters));
        return ok(lumenook_desktop_lib::sidecar::sidecar_health_json(*health));
    });
    table.add("get_sidecar_status", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return ok(lifecycle::sidecar_status_json(lifecycle::sidecar_status_of(ctx.app.state<AppState>().sidecar_slot->get())));
    });
}

lumenook_desktop_lib::sidecar::SidecarEndpoint ready_sidecar_endpoint(AppState& state, std::uint16_t port, std::string token) {
    const auto record = state.sidecar_slot->get();
    const bool same = record.port == port && record.token == token;
    return {port, std::move(token), same ? record.pid.value_or(0) : 0};
}

}  // namespace lumenook_desktop_lib::commands::sidecar

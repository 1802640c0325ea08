#include "host_work.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include <common/http_status.hpp>
#include <common/json.hpp>

#include "logging/logging.hpp"
#include "run_status.hpp"
#include "sidecar.hpp"
#include "sidecar_lifecycle.hpp"

namespace lumenook_desktop_lib::host_work {
namespace {

using state::ActiveOperation;
using namespace std::chrono_literals;

const logging::Logger log{"lumenook_desktop_lib::host_work"};

constexpr std::array<std::string_view, 5> kInactiveStates{"idle", "completed", "completed_with_errors", "failed",
                                                          "cancelled"};

}  // namespace

std::string_view active_operation_kind_name(state::ActiveOperationKind kind) {
    switch (kind) {
        case state::ActiveOperationKind::Fill: return "Fill";
        case state::ActiveOperationKind::OpenReturn: return "OpenReturn";
        case state::ActiveOperationKind::Navigate: return "Navigate";
        case state::ActiveOperationKind::PrintForm: return "PrintForm";
    }
    return "Fill";
}

std::string active_operation_text(const std::optional<ActiveOperation>& slot) {
    if (!slot) return "None";
    return fmt::format("Some(ActiveOperation {{ kind: {}, run_id: {} }})", active_operation_kind_name(slot->kind),
                       slot->run_id.to_string());
}

std::string optional_run_id_text(const std::optional<Uuid>& run_id) {
    return run_id ? fmt::format("Some({})", run_id->to_string()) : std::string("None");
}

AppResult<void> acquire_drake_operation(AppState& state, state::ActiveOperationKind kind, const Uuid& run_id) {
    const bool claimed = state.active_operation->write([&](std::optional<ActiveOperation>& slot) {
        if (slot) return false;
        slot = ActiveOperation{kind, run_id};
        return true;
    });
    if (!claimed) return tl::unexpected(AppError::run("Another Drake operation is already active on this device"));
    return {};
}

void release_drake_operation(AppHandle& app, AppState& state, const std::optional<Uuid>& run_id) {
    if (run_id) {
        state.active_operation->write([&](std::optional<ActiveOperation>& slot) {
            if (slot && slot->run_id == *run_id) slot.reset();
        });
        state.active_run->write([&](std::optional<Uuid>& run) {
            if (run == *run_id) run.reset();
        });
    }
    sidecar_lifecycle::maybe_complete_deferred_sidecar_stop(app);
}

void clear_untracked_active_operation(AppState& state) {
    if (state.active_run->get()) return;
    const auto held = state.active_operation->get();
    if (!held) return;
    log.warn("clear_untracked_active_operation: releasing stale {}", active_operation_text(held));
    state.active_operation->write([&](std::optional<ActiveOperation>& slot) {
        if (slot == held) slot.reset();
    });
}

AppResult<bool> clear_local_active_run_if_sidecar_inactive(AppHandle& app, AppState& state) {
    const auto run = state.active_run->get();
    if (!run) return true;
    const auto run_text = optional_run_id_text(run);
    const auto record = state.sidecar_slot->get();
    if (!record.port || !record.token || !record.pid) {
        log.warn("clear_local_active_run_if_sidecar_inactive: sidecar unavailable; keeping active run {}", run_text);
        return false;
    }
    const sidecar::SidecarEndpoint endpoint{*record.port, *record.token, *record.pid};
    auto& services = sidecar_lifecycle::sidecar_services(app);
    // The token only goes to the child the host started; a hung sidecar costs at most 5 s.
    auto response = sidecar::send_to_sidecar(*services.http, *services.processes, endpoint,
                                             sidecar::sidecar_request("GET", endpoint, "/status", 5s));
    if (!response) {
        log.warn("clear_local_active_run_if_sidecar_inactive: sidecar status unreachable; keeping active run {}", run_text);
        return false;
    }
    if (response->status < 200 || response->status > 299) {
        log.warn("clear_local_active_run_if_sidecar_inactive: sidecar status returned {}; keeping active run {}",
                 lumenook::common::http_status_display(response->status), run_text);
        return false;
    }
    // An object that names a key twice is not trusted: it reads as null, so the run is kept.
    auto body = lumenook::common::parse_ordered_json(response->body, {.null_objects_with_duplicate_keys = true});
    if (!body) return tl::unexpected(AppError::sidecar(body.error().message));
    std::string reported = "running";
    if (body->is_object()) {
        if (auto it = body->find("state"); it != body->end() && it->is_string()) reported = it->get<std::string>();
    }
    if (std::find(kInactiveStates.begin(), kInactiveStates.end(), reported) == kInactiveStates.end()) {
        log.warn("clear_local_active_run_if_sidecar_inactive: sidecar reports state={}; keeping active run {}", reported,
                 run_text);
        return false;
    }
    log.info("clear_local_active_run_if_sidecar_inactive: clearing local active run {}; sidecar state={}", run_text, reported);
    // The final status stays readable after the local run is forgotten.
    state.run_status_cache->set(run_status::run_status_json(run_status::run_status_from_sidecar_reply(*body, run)));
    state.active_run->write([&](std::optional<Uuid>& current) {
        if (current == run) current.reset();
    });
    state.active_operation->write([&](std::optional<ActiveOperation>& slot) {
        if (slot && slot->run_id == *run) slot.reset();
    });
    sidecar_lifecycle::maybe_complete_deferred_sidecar_stop(app);
    return true;
}

}  // namespace lumenook_desktop_lib::host_work

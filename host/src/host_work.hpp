#pragma once
// The device's one-run and one-Drake-operation slots: claiming the Drake-operation slot, releasing it
// with the local run, dropping a slot that no local run backs, and forgetting the local run once the
// sidecar reports that no run is going on.
#include <optional>
#include <string>

#include "app.hpp"
#include "error.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::host_work {

// "Fill", "OpenReturn", "Navigate", "PrintForm".
std::string_view active_operation_kind_name(state::ActiveOperationKind kind);
// "None", or Some(ActiveOperation { kind: Fill, run_id: <uuid> }).
std::string active_operation_text(const std::optional<state::ActiveOperation>& slot);
// "None", or Some(<uuid>).
std::string optional_run_id_text(const std::optional<Uuid>& run_id);

// Fills the empty slot; a taken slot (whichever run holds it) fails with kind Run and
// "Another Drake operation is already active on this device".
AppResult<void> acquire_drake_operation(AppState& state, state::ActiveOperationKind kind, const Uuid& run_id);
// Empties the slot and the local run where they belong to `run_id`, then gives a deferred stop of the
// sidecar its chance.
void release_drake_operation(AppHandle& app, AppState& state, const std::optional<Uuid>& run_id);
// Empties a slot held while no local run is recorded.
void clear_untracked_active_operation(AppState& state);
// True when no local run is recorded any more (there was none, or the sidecar reported that none is
// going on and it was forgotten); false when it stays. Fails with kind Sidecar when the sidecar's
// 2xx /status body is not JSON.
AppResult<bool> clear_local_active_run_if_sidecar_inactive(AppHandle& app, AppState& state);

}  // namespace lumenook_desktop_lib::host_work

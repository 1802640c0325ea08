#pragma once
// Starting and checking the sidecar: `ensure_sidecar_ready` (start when none runs, re-probe a ready
// one, restart one that no longer answers), the exit watcher, the background start when the main
// window is shown, and the sidecar commands.
#include <cstdint>
#include <string>
#include <utility>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"
#include "state.hpp"
#include "../sidecar.hpp"  // the host-wide sidecar module

namespace lumenook_desktop_lib::commands::sidecar {

// The running sidecar's loopback port and bearer token, after it answered health and handshake.
AppResult<std::pair<std::uint16_t, std::string>> ensure_sidecar_ready(AppHandle& app, AppState& state);

// The endpoint of the sidecar that ensure_sidecar_ready answered (`port`, `token`): the pid is the
// recorded child's when the record still names that sidecar; otherwise no child owns the port and
// the listener check keeps the token from going out.
lumenook_desktop_lib::sidecar::SidecarEndpoint ready_sidecar_endpoint(AppState& state, std::uint16_t port, std::string token);

// Starts the watcher of one created process: it notices a sidecar that ended without the host asking.
void watch_sidecar_exit(AppHandle& app, AppState& state, std::uint32_t generation, std::uint32_t pid);

// Task body, spawned whenever the host brings the main window into view.
void kick_ensure_sidecar_on_main_show(AppHandle& app);

// start_sidecar, stop_sidecar, check_sidecar_health, get_sidecar_status.
void register_sidecar_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::sidecar

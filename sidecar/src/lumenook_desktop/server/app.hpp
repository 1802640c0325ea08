#pragma once
// The sidecar process's entry: the start-up order, the refusals with exit status 1, the one-time UI
// Automation availability probe, the HTTP server on its request pool with the routes, and the start and
// stop lines. The pieces it wires together live in their own rooms: the request pool, the heartbeat and
// the supervised tasks in runtime/, the code fingerprint in fingerprint.hpp.
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/server/config.hpp"

namespace lumenook_desktop::server::app {

// Set to a scenario file, a build that carries the simulated desktop drives it instead of Windows.
inline constexpr const char* SIMULATED_DESKTOP_ENV = "LUMENOOK_SIMULATED_DESKTOP";

// UIA_AVAILABLE: computed once at start. Off Windows there is no UI Automation to load.
bool probe_uia_available();

// Where the process's desktop seams come from: empty seams when there is nothing to drive, or why the
// desktop could not be set up (the process then refuses to start).
using DesktopSource = std::function<tl::expected<automation::drake::DesktopSeams, std::string>(const config::EnvLookup&)>;

// The process entry: refuses to start (status 1) on a bad configuration, else serves until ended. The
// desktop the Drake layer drives comes from `desktop_source` (the simulated mode's); without one there
// is none off Windows.
int run_entry(const config::EnvLookup& env, const DesktopSource& desktop_source = {});

}  // namespace lumenook_desktop::server::app

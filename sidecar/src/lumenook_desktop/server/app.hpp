#pragma once
// The sidecar process's entry: the start-up order, the refusals with exit status 1, the one-time UI
// Automation availability probe, the HTTP server on its request pool with the routes, and the start and
// stop lines. The pieces it wires together live in their own rooms: the request pool, the heartbeat and
// the supervised tasks in runtime/, the code fingerprint in fingerprint.hpp.
#include "lumenook_desktop/server/config.hpp"

namespace lumenook_desktop::server::app {

// UIA_AVAILABLE: computed once at start. Off Windows there is no UI Automation to load.
bool probe_uia_available();

// The process entry: refuses to start (status 1) on a bad configuration, else serves until ended.
int run_entry(const config::EnvLookup& env);

}  // namespace lumenook_desktop::server::app

#pragma once
// The sidecar's simulated mode: with LUMENOOK_SIMULATED_DESKTOP set to a scenario file, the process
// drives the simulated desktop that file describes (Drake Tax 2025 in the state it names, the faults
// it injects) instead of Windows. Only builds that carry the simulator have it, never Windows builds;
// the demo and the integration tests start the real `lumenook-sidecar` this way.
//
// LUMENOOK_SIMULATED_CLOCK_SCALE (default 1, else the scenario's "clock_scale"): the simulated
// desktop's time, one clock for every wait and budget of the Drake layer and of the simulated
// programs, runs that many times faster than the machine's; the HTTP server keeps real time.
// LUMENOOK_SIMULATED_DESKTOP_REPORT=<file>: the records Drake stored and the recorded gestures, as
// `scenario_report` writes them, rewritten after each saved record and at exit.
// Ownership: the seams keep the loaded scenario alive for the process's life.
#include <string>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/server/config.hpp"

namespace lumenook_desktop::simulated {

inline constexpr const char* CLOCK_SCALE_ENV = "LUMENOOK_SIMULATED_CLOCK_SCALE";
inline constexpr const char* REPORT_ENV = "LUMENOOK_SIMULATED_DESKTOP_REPORT";

// The seams of the scenario named by LUMENOOK_SIMULATED_DESKTOP; empty seams when it is unset or
// empty; why not when the file cannot be read or is not a scenario.
tl::expected<automation::drake::DesktopSeams, std::string> desktop_from_environment(const server::config::EnvLookup& env);
// Writes the report once more (the gestures after the last saved record); nothing without one.
void write_report_at_exit();

}  // namespace lumenook_desktop::simulated

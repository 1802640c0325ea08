#pragma once
// The "system" member of a scenario: the machine around the simulated desktop.
#include <nlohmann/json.hpp>

#include "simulator/scenario.hpp"

namespace lumenook::simulator {

// Gives the scenario its system (the default workstation, with Drake's image for its pid, changed as
// `system` says) and the screen over it. Raises nlohmann::json::exception or std::invalid_argument on a
// malformed member.
//   {"dpi_fails": true, "desktop_locked": true, "remote_session": true, "monitors": 2,
//    "drives": [{"letter": "Z", "type": "network", "target": "\\\\server\\share"}],
//    "environment": {"CLIENTNAME": "FRONT-DESK"}, "unset": ["LOCALAPPDATA"], "drake_image": "Z:\\Drake25\\DRAKE25.exe"}
void attach_system(Scenario& scenario, const nlohmann::json& system);

}  // namespace lumenook::simulator

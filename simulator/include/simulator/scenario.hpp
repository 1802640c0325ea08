#pragma once
// A scenario file sets up the simulated desktop: Drake's state (running, return loaded, screens, open
// screens, dialogs on show), the machine around it ("system") and the faults to inject. See simulator/scenarios/ for examples.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/system.hpp"

namespace lumenook::simulator {

struct Scenario {
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<drake_tax::DrakeTax> drake;  // null when Drake is not running
    // The machine around the desktop (the system seam) and its screen (the screen-capture seam).
    std::shared_ptr<SimulatedSystem> system{};
    std::shared_ptr<SimulatedScreen> screen{};
};

struct ScenarioError {
    std::string message;
};

tl::expected<Scenario, ScenarioError> load_scenario(const nlohmann::json& document,
                                                    std::shared_ptr<lumenook::common::Clock> clock);
tl::expected<Scenario, ScenarioError> load_scenario_file(const std::filesystem::path& path,
                                                         std::shared_ptr<lumenook::common::Clock> clock);

}  // namespace lumenook::simulator

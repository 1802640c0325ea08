#pragma once
// A scenario file sets up the simulated desktop: Drake's state (running, return loaded, screens with
// their in-form tabs, controls and record grids, multi-record screens, open screens, dialogs on show), the machine around it ("system") and the faults to inject. See simulator/scenarios/ for examples.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/multi_record.hpp"
#include "simulator/system.hpp"

namespace lumenook::simulator {

struct Scenario {
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<drake_tax::DrakeTax> drake;  // null when Drake is not running
    // The return's screens that hold several records ("multi_record"); null without a return.
    std::shared_ptr<drake_tax::MultiRecordScreens> multi_records{};
    // The machine around the desktop (the system seam) and its screen (the screen-capture seam).
    std::shared_ptr<SimulatedSystem> system{};
    std::shared_ptr<SimulatedScreen> screen{};
};

struct ScenarioError {
    std::string message;
};

tl::expected<Scenario, ScenarioError> load_scenario(const nlohmann::json& document,
                                                    std::shared_ptr<lumenook::common::Clock> clock);
// What the scenario's Drake stored and what was done to it:
//   {"records": {"<menu button>": [{"tab": "<tab saved>", "values": {"<AutomationId>": "<stored>"}}]},
//    "events": [{"kind": "PostMessage", "hwnd": 1, "target": "", "msg": 256, "wparam": 27, "text": ""}]}
// Screens without a saved record are left out; a multi-record screen lists the records it holds now.
nlohmann::json scenario_report(const Scenario& scenario);

tl::expected<Scenario, ScenarioError> load_scenario_file(const std::filesystem::path& path,
                                                         std::shared_ptr<lumenook::common::Clock> clock);

}  // namespace lumenook::simulator

#pragma once
// A scenario file sets up the simulated desktop: Drake's state (running, return loaded, screens with
// their in-form tabs, controls and record grids, multi-record screens, open screens, dialogs on show), the machine around it ("system") and the faults to inject. See simulator/scenarios/ for examples.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/fs.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_documents/drake_documents.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/multi_record.hpp"
#include "simulator/drake_tax/returns.hpp"
#include "simulator/system.hpp"

namespace lumenook::simulator {

struct Scenario {
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<drake_tax::DrakeTax> drake;  // null when Drake is not running
    // The return's screens that hold several records ("multi_record"); null without a return.
    std::shared_ptr<drake_tax::MultiRecordScreens> multi_records{};
    // The returns Drake holds by SSN and its Open/Create path ("return_book"); null without one.
    std::shared_ptr<drake_tax::ReturnBook> return_book{};
    // The machine around the desktop (the system seam) and its screen (the screen-capture seam).
    std::shared_ptr<SimulatedSystem> system{};
    std::shared_ptr<SimulatedScreen> screen{};
    // Other Drakes on the desktop ("other_windows" entries with a "dialog"), kept for their windows.
    std::vector<std::shared_ptr<drake_tax::DrakeTax>> other_drakes{};
    // Drake Documents, launched from Drake's toolbar ("drake_documents"), and the disk its pastes land
    // on and the portal sync reads back ("disk_root"); null without them.
    std::shared_ptr<drake_documents::DrakeDocuments> documents{};
    platform::fs::ApiPtr files{};
};

struct ScenarioError {
    std::string message;
};

tl::expected<Scenario, ScenarioError> load_scenario(const nlohmann::json& document,
                                                    std::shared_ptr<lumenook::common::Clock> clock);
// What the scenario's Drake stored and what was done to it:
//   {"records": {"<menu button>": [{"tab": "<tab saved>", "values": {"<AutomationId>": "<stored>"}}]},
//    "events": [{"kind": "PostMessage", "hwnd": 1, "target": "", "msg": 256, "wparam": 27, "text": ""}],
//    "windows": [{"hwnd": 65552, "pid": 4242, "title": "Drake 2025 Tax Software", "class": "Window"}]}
// Screens without a saved record are left out; a multi-record screen lists the records it holds now;
// `windows` are the top-level windows still open, frontmost first.
nlohmann::json scenario_report(const Scenario& scenario);

tl::expected<Scenario, ScenarioError> load_scenario_file(const std::filesystem::path& path,
                                                         std::shared_ptr<lumenook::common::Clock> clock);

}  // namespace lumenook::simulator

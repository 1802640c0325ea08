#include "scenario_system.hpp"

#include <map>
#include <stdexcept>

namespace lumenook::simulator {

namespace s = platform::sys;
using nlohmann::json;

namespace {

s::UINT drive_type(const std::string& name) {
    static const std::map<std::string, s::UINT> types = {{"removable", s::DRIVE_REMOVABLE}, {"local", s::DRIVE_FIXED},
                                                         {"network", s::DRIVE_REMOTE},      {"cdrom", s::DRIVE_CDROM},
                                                         {"ramdisk", s::DRIVE_RAMDISK},     {"unknown", s::DRIVE_UNKNOWN}};
    const auto it = types.find(name);
    if (it == types.end()) throw std::invalid_argument("unknown drive type '" + name + "'");
    return it->second;
}

}  // namespace

void attach_system(Scenario& scenario, const json& system) {
    std::optional<s::DWORD> drake_pid;
    if (scenario.drake) drake_pid = scenario.drake->pid();
    SystemModel m = default_system(drake_pid);
    if (system.contains("drives")) {
        m.drives.clear();
        for (const auto& d : system.at("drives")) {
            const auto letter = d.at("letter").get<std::string>();
            if (letter.size() != 1) throw std::invalid_argument("a drive letter is one character");
            SimulatedDrive drive{.letter = letter[0], .type = drive_type(d.value("type", "local"))};
            if (d.contains("target")) drive.network_target = d.at("target").get<std::string>();
            m.drives.push_back(drive);
        }
    }
    // Held by name: a range-for over items() of a temporary reads the temporary after it is gone.
    const json environment = system.value("environment", json::object());
    for (const auto& [name, value] : environment.items()) m.environment[name] = value.get<std::string>();
    for (const auto& name : system.value("unset", std::vector<std::string>{})) m.environment.erase(name);
    if (drake_pid && system.contains("drake_image")) m.process_images[*drake_pid] = system.at("drake_image").get<std::string>();
    m.remote_session = system.value("remote_session", m.remote_session);
    m.monitors = system.value("monitors", m.monitors);
    m.system_dpi = system.value("system_dpi", m.system_dpi);
    m.dpi_fails = system.value("dpi_fails", m.dpi_fails);
    m.desktop_locked = system.value("desktop_locked", m.desktop_locked);
    scenario.system = std::make_shared<SimulatedSystem>(std::move(m));
    scenario.screen = std::make_shared<SimulatedScreen>(scenario.desktop, scenario.system);
}

}  // namespace lumenook::simulator

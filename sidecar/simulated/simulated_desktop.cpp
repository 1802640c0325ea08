#include "simulated/simulated_desktop.hpp"

#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include <common/clock.hpp>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/app.hpp"
#include "simulator/scenario.hpp"

namespace lumenook_desktop::simulated {

namespace {
const logging::Logger log{"lumenook_desktop.simulated"};
}  // namespace

tl::expected<automation::drake::DesktopSeams, std::string> desktop_from_environment(const server::config::EnvLookup& env) {
    const auto path = env(server::app::SIMULATED_DESKTOP_ENV);
    if (!path || path->empty()) return automation::drake::DesktopSeams{};
    const std::string refusal = std::string(server::app::SIMULATED_DESKTOP_ENV) + ": ";
    std::ifstream in(*path);
    if (!in) return tl::unexpected(refusal + "cannot read scenario " + *path);
    const auto document = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return tl::unexpected(refusal + "scenario " + *path + " is not a JSON object");

    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
    if (const auto scale = document.find("clock_scale"); scale != document.end()) {
        if (!scale->is_number() || scale->get<double>() <= 0.0)
            return tl::unexpected(refusal + "clock_scale must be a positive number");
        clock = std::make_shared<lumenook::common::ScaledClock>(scale->get<double>());
    }
    auto scenario = lumenook::simulator::load_scenario(document, clock);
    if (!scenario) return tl::unexpected(refusal + scenario.error().message);
    log.info("Simulated desktop: scenario {} (Drake {})", *path, scenario->drake ? "running" : "not running");
    auto held = std::make_shared<lumenook::simulator::Scenario>(std::move(*scenario));
    return automation::drake::DesktopSeams{.automation = held->desktop->automation(),
                                           .win32 = held->desktop->win32(),
                                           .screen = held->screen,
                                           .sys = held->system,
                                           .clock = clock,
                                           .owner = held};
}

}  // namespace lumenook_desktop::simulated

#include "simulated/simulated_desktop.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include <common/clock.hpp>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/app.hpp"
#include "simulator/scenario.hpp"

namespace lumenook_desktop::simulated {

namespace {
const logging::Logger log{"lumenook_desktop.simulated"};

// The loaded scenario and, when asked for, the file its report goes to.
struct Held {
    lumenook::simulator::Scenario scenario;
    std::optional<std::filesystem::path> report{};
    std::mutex write_mu{};

    // The app lets its desktop go as it ends, before the program's exit: the report is written then
    // too, so it holds the windows a run left open.
    ~Held() { write_report(); }

    // Written whole to a sibling file and renamed over the report, so a reader never sees half of it.
    void write_report() {
        if (!report) return;
        // The desktop's lock first, as a save that calls in here already holds it: the one order for
        // both locks, and reports written in the order they were read.
        std::lock_guard desktop_lock(scenario.desktop->mutex());
        std::lock_guard lock(write_mu);
        const auto body = lumenook::simulator::scenario_report(scenario).dump(2);
        auto part = *report;
        part += ".part";
        {
            std::ofstream out(part, std::ios::trunc);
            out << body << '\n';
            if (!out) {
                log.warning("Simulated desktop: could not write the report {}", report->string());
                return;
            }
        }
        std::error_code ec;
        std::filesystem::rename(part, *report, ec);
        if (ec) log.warning("Simulated desktop: could not write the report {}: {}", report->string(), ec.message());
    }
};

// The program's one simulated desktop, for the report written at exit; it keeps nothing alive.
std::weak_ptr<Held>& reported_desktop() {
    static std::weak_ptr<Held> held;
    return held;
}

tl::expected<std::shared_ptr<lumenook::common::Clock>, std::string> clock_from(const server::config::EnvLookup& env,
                                                                               const nlohmann::json& document) {
    std::optional<double> scale;
    if (const auto text = env(CLOCK_SCALE_ENV); text && !text->empty()) {
        std::size_t used = 0;
        double value = 0.0;
        try {
            value = std::stod(*text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != text->size() || !(value > 0.0))
            return tl::unexpected(std::string(CLOCK_SCALE_ENV) + " must be a positive number, got '" + *text + "'");
        scale = value;
    } else if (const auto given = document.find("clock_scale"); given != document.end()) {
        if (!given->is_number() || given->get<double>() <= 0.0)
            return tl::unexpected(std::string("clock_scale must be a positive number"));
        scale = given->get<double>();
    }
    if (!scale || *scale == 1.0) return lumenook::common::real_clock();
    return std::shared_ptr<lumenook::common::Clock>(std::make_shared<lumenook::common::ScaledClock>(*scale));
}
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

    // One clock for the Drake layer and the simulated programs, so their waits agree.
    auto clock = clock_from(env, document);
    if (!clock) return tl::unexpected(refusal + clock.error());
    auto scenario = lumenook::simulator::load_scenario(document, *clock);
    if (!scenario) return tl::unexpected(refusal + scenario.error().message);
    log.info("Simulated desktop: scenario {} (Drake {})", *path, scenario->drake ? "running" : "not running");
    auto held = std::make_shared<Held>(std::move(*scenario));
    if (const auto report = env(REPORT_ENV); report && !report->empty()) {
        held->report = *report;
        if (held->scenario.drake)
            held->scenario.drake->set_record_observer([weak = std::weak_ptr<Held>(held)] {
                if (auto h = weak.lock()) h->write_report();
            });
        held->write_report();
        reported_desktop() = held;
    }
    return automation::drake::DesktopSeams{.automation = held->scenario.desktop->automation(),
                                           .win32 = held->scenario.desktop->win32(),
                                           .screen = held->scenario.screen,
                                           .sys = held->scenario.system,
                                           .clock = held->scenario.desktop->driver_clock(),
                                           .files = held->scenario.files,
                                           .owner = held};
}

void write_report_at_exit() {
    if (auto held = reported_desktop().lock()) held->write_report();
}

}  // namespace lumenook_desktop::simulated

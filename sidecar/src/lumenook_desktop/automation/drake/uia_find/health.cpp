#include "lumenook_desktop/automation/drake/uia_find/health.hpp"

#include <fmt/format.h>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace {
const logging::Logger health_log{"lumenook_desktop.automation.drake.uia_find.health"};
}

Health HEALTH;

nlohmann::json UiaTally::for_wire() const {
    return {{"found", found}, {"absent", absent}, {"unreachable", unreachable}, {"instantFailures", instant}};
}

UiaError uia_error_from(const platform::uia::ComError& error) {
    return {"ComError", fmt::format("0x{:08X} {}", static_cast<std::uint32_t>(error.hresult()), error.what())};
}

void Health::found() {
    std::lock_guard lock(mu_);
    ++form_.found;
    ++run_.found;
}

void Health::absent() {
    std::lock_guard lock(mu_);
    ++form_.absent;
    ++run_.absent;
}

void Health::unreachable(const std::string& site, const std::string& label, const UiaError& error, double duration) {
    const bool instant = duration < INSTANT_SECS;
    bool warn = false;
    {
        std::lock_guard lock(mu_);
        ++form_.unreachable;
        ++run_.unreachable;
        if (instant) {
            ++form_.instant;
            ++run_.instant;
        }
        warn = form_.unreachable <= UNREACHABLE_WARNINGS_PER_FORM;
    }
    const auto line = fmt::format("uia_health: UNREACHABLE at {} for {} in {:.2f}s: {}: {}", site, label, duration,
                                  error.kind, error.message);
    health_log.log(warn ? logging::Level::Warning : logging::Level::Debug, line);
}

UiaTally Health::take_form() {
    std::lock_guard lock(mu_);
    UiaTally taken = form_;
    form_ = {};
    return taken;
}

UiaTally Health::run_total() const {
    std::lock_guard lock(mu_);
    return run_;
}

void Health::reset_run() {
    std::lock_guard lock(mu_);
    form_ = {};
    run_ = {};
}

}  // namespace lumenook_desktop::automation::drake::uia_find

#include "lumenook_desktop/automation/drake/stale_recovery.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger stale_recovery_log{"lumenook_desktop.automation.drake.stale_recovery"};

FormResult reference_lost(const std::string& label, const StaleMenuError& error) {
    stale_recovery_log.error("drake: {} still has no live Drake reference after a relink \u2014 stopping it: {}", label, error.what());
    FormResult lost;
    lost.add_error(connection::MSG_DRAKE_REFERENCE_LOST, /*is_retryable=*/false);
    return lost;
}
}  // namespace

StaleMenuError::StaleMenuError(const std::string& where)
    : std::runtime_error(std::string(connection::MSG_DRAKE_REFERENCE_LOST) + " (" + where + ")") {}

bool is_stale_reference(const platform::uia::ComError& error) {
    return platform::uia::com_failure_of(error.hresult()) == platform::uia::ComFailure::stale;
}

std::string stale_call_text(const platform::uia::ComError& error) {
    return fmt::format("{}: HRESULT 0x{:08X}", error.what(), static_cast<std::uint32_t>(error.hresult()));
}

namespace stale_recovery_detail {
void log_retrying(const std::string& label, const StaleMenuError& error) {
    stale_recovery_log.warning("drake: {} hit a stale Drake reference ({}) \u2014 re-resolving once", label, error.what());
}

bool relink(const FormRunContext& context) { return context.relink && context.relink(); }
}  // namespace stale_recovery_detail

FormResult form_with_relink(const FormRunContext& context, const std::function<FormResult()>& operation,
                            const std::string& label) {
    try {
        return stale_recovery_detail::stale_as_menu_error(operation);
    } catch (const StaleMenuError& first) {
        stale_recovery_log.warning("drake: {} hit a stale Drake reference ({}) \u2014 relinking and rerunning", label, first.what());
        if (!stale_recovery_detail::relink(context)) return reference_lost(label, first);
    }
    try {
        return stale_recovery_detail::stale_as_menu_error(operation);
    } catch (const StaleMenuError& second) {
        return reference_lost(label, second);
    }
}

}  // namespace lumenook_desktop::automation::drake

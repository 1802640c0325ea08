#include "lumenook_desktop/automation/drake/fields/stall.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
constexpr double kDefaultEditBudget = FIELD_WRITE_STALL_SECONDS;
}

double _stall_budget_for(const std::string& control_type, double edit_budget) {
    if (control_type == "Edit" || edit_budget != kDefaultEditBudget) return edit_budget;
    return NON_EDIT_WRITE_STALL_SECONDS;
}

WriteFailure failure_from_current_exception() {
    try {
        throw;
    } catch (const FieldWriteAbortedError& e) {
        return {.kind = WriteFailure::Kind::aborted, .message = e.what(), .type_name = "_FieldWriteAbortedError"};
    } catch (const uia::ComError& e) {
        if (e.hresult() == uia::UIA_E_ELEMENTNOTENABLED)
            return {.kind = WriteFailure::Kind::disabled, .message = e.what(), .type_name = "ElementNotEnabled"};
        if (is_stale_reference(e))
            return {
                .kind = WriteFailure::Kind::stale, .message = stale_call_text(e), .type_name = "COMError"};
        return {.kind = WriteFailure::Kind::failed, .message = e.what(), .type_name = "COMError"};
    } catch (const std::exception& e) {
        return {.kind = WriteFailure::Kind::failed, .message = e.what(), .type_name = "Exception"};
    } catch (...) {
        return {.kind = WriteFailure::Kind::failed, .message = "", .type_name = "unknown failure"};
    }
}

std::string stall_message(double budget_seconds) {
    return "Field write did not complete within " + seconds_text(budget_seconds) + "s";
}

void _raise_if_write_aborted(const AbortCheck& aborted) {
    if (aborted && aborted()) throw FieldWriteAbortedError();
}

void settle(const DrakeDesktop& desktop, double seconds) { desktop.clock()->sleep_for(timed_call::seconds(seconds)); }

void _settle_after_non_edit_write(const DrakeDesktop& desktop) { settle(desktop, MEDIUM_SETTLE); }

}  // namespace lumenook_desktop::automation::drake::fields

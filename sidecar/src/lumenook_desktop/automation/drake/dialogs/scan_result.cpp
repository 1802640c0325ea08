#include "lumenook_desktop/automation/drake/dialogs/scan_result.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

const char* scan_status_name(ScanStatus status) {
    switch (status) {
        case ScanStatus::none: return "none";
        case ScanStatus::found: return "found";
        case ScanStatus::unknown: return "unknown";
    }
    return "";
}

}  // namespace lumenook_desktop::automation::drake::dialogs

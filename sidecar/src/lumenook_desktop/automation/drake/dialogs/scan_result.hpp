#pragma once
// What a look for a blocking dialog answers: none, found (with the dialog), or unknown when the look
// could not be made (refused, timed out, failed). Unknown is never proof that no dialog is open, so a
// gate that needs "no dialog" (Resume, a skipped scan marker) must not pass on it.
#include <optional>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

enum class ScanStatus { none, found, unknown };
const char* scan_status_name(ScanStatus status);

struct DialogScan {
    ScanStatus status = ScanStatus::none;
    std::optional<BlockingDialog> dialog{};  // set exactly when found

    static DialogScan none() { return {}; }
    static DialogScan unknown() { return {ScanStatus::unknown, std::nullopt}; }
    static DialogScan found(BlockingDialog dialog) { return {ScanStatus::found, std::move(dialog)}; }
    bool is_found() const { return status == ScanStatus::found; }
    bool is_unknown() const { return status == ScanStatus::unknown; }
    friend bool operator==(const DialogScan&, const DialogScan&) = default;
};

}  // namespace lumenook_desktop::automation::drake::dialogs

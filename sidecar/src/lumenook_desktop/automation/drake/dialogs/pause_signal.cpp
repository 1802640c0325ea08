#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

void PauseSignal::request(const BlockingDialog& dialog, std::optional<lumenook::common::SteadyTime> seen_at) {
    {
        std::lock_guard lock(mu_);
        if (!latch_ || !detected_at_) detected_at_ = seen_at;
        dialog_ = dialog;
        latch_ = true;
    }
    detection_.store(true);
}

bool PauseSignal::is_active() const {
    {
        std::lock_guard lock(mu_);
        if (latch_) return true;
    }
    return detection_.load();
}

std::optional<BlockingDialog> PauseSignal::detected_dialog() const {
    std::lock_guard lock(mu_);
    return dialog_;
}

std::optional<lumenook::common::SteadyTime> PauseSignal::detected_at() const {
    std::lock_guard lock(mu_);
    return detected_at_;
}

void PauseSignal::clear() {
    {
        std::lock_guard lock(mu_);
        dialog_.reset();
        detected_at_.reset();
        latch_ = false;
    }
    detection_.store(false);
}

}  // namespace lumenook_desktop::automation::drake::dialogs

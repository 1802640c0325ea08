#include "lumenook_desktop/automation/drake/connection/constants.hpp"

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

namespace lumenook_desktop::automation::drake::connection {

std::string msg_dialog_open(std::string_view label) {
    return "Drake is showing a window (" + std::string(label) + "). Close it in Drake, then start the run again.";
}

std::string connect_failure_message(std::string_view failure) {
    const std::string text = dialogs::trim_text(std::string(failure));
    if (text.empty()) return MSG_DRAKE_NOT_RUNNING;
    return CONNECT_FAILURE_PREFIX + text;
}

const char* drake_state_name(DrakeState state) {
    switch (state) {
        case DrakeState::return_open: return "return_open";
        case DrakeState::setup_available: return "setup_available";
        case DrakeState::shell_hung: return "shell_hung";
        case DrakeState::unrecognized: return "unrecognized";
    }
    return "unrecognized";
}

}  // namespace lumenook_desktop::automation::drake::connection

#pragma once
// The readiness check's answer for each readiness scenario of the simulated desktop
// (simulator/scenarios/readiness_*.json): one case per state of Drake a preparer can leave it in.
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/server/models.hpp"

namespace lumenook_desktop::test_support {

struct ReadinessCase {
    std::string scenario;  // file name under the scenario folder
    server::models::PreflightResponse expected;
};

inline std::vector<ReadinessCase> readiness_cases() {
    namespace drake = automation::drake;
    namespace connection = automation::drake::connection;
    // ready, drake_open, return_open, message, setup_available, process_running
    return {
        {"readiness_not_running.json", {false, false, false, connection::MSG_DRAKE_NOT_OPEN, false, false}},
        {"readiness_signed_out.json", {false, false, false, drake::MSG_DRAKE_NOT_REACHABLE, false, true}},
        {"readiness_main_window.json", {true, true, false, drake::MSG_SETUP_AVAILABLE, true, true}},
        {"readiness_hung.json", {false, true, false, connection::MSG_MAIN_SHELL_HUNG, false, true}},
        {"readiness_reminders.json", {true, true, true, connection::MSG_REMINDERS_WAITING, false, true}},
        {"readiness_dialog.json",
         {false, true, false, connection::msg_dialog_open("Drake 2025 Tax Security"), false, true}},
        {"readiness_data_entry.json", {true, true, true, drake::MSG_READY, false, true}},
    };
}

}  // namespace lumenook_desktop::test_support

#pragma once
// The one-form job the run tests send (a W2 with its wages), and the pass that wrote it.
#include <nlohmann/json.hpp>

#include "lumenook_desktop/automation/drake/form_result.hpp"

namespace lumenook_desktop::test_support {

inline nlohmann::json w2_form() {
    return {{"formCode", "W2"},
            {"formLabel", "Wages"},
            {"screen",
             {{"navTarget", {{"type", "automationId"}, {"value", "W2"}}},
              {"fields", {{"w2.wages", {{"locator", {{"type", "automationId"}, {"value", "txtWages"}}}, {"controlType", "Edit"}}}}}}},
            {"fields", {{{"mappingId", "w2.wages"}, {"value", "52000"}}}},
            {"clientRef", {{"ssn", "123456789"}, {"lastName", "Quill"}}}};
}

inline automation::drake::FormResult wages_written() {
    automation::drake::FormResult r;
    r.record(automation::drake::OUTCOME_WRITTEN, "txtWages");
    return r;
}

}  // namespace lumenook_desktop::test_support

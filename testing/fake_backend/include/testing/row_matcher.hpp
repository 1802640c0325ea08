#pragma once
// The stand-in back end's answer to resolve-rows: a row plan for the payload's groups against the grid
// rows Drake showed, or, for a detail check, a verdict on the open record. It follows the sidecar's
// own value and identity rules (through their public headers), so that both sides answer alike:
//   - a plan walks the groups in submission order and never gives a row twice; a group whose
//     identity values match a row's cells gets `open_existing` on it, any other `create_new` (on a
//     grid screen at the first free blank row, else without a row);
//   - a verdict is blank when no detail match field holds data, else names each group whose
//     identity values match the live ones (tier "id" when an identifier agreed, else "name") with
//     the differences from the record judged.
// Pure functions over JSON in the wire's camelCase shape.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook::testing {

// The resolve-rows content for `request` (the request body), judged with the screen's record list.
// Without a record list every group gets `create_new` and a detail check is answered blank.
nlohmann::json match_rows(const nlohmann::json& request,
                          const std::optional<lumenook_desktop::contracts::DesktopRecordListConfig>& list);

// The record list of the screen a run's form or screen lookups describe for `form_code`: a form with
// that code, a screen lookup of that code, or a parent screen of that code inside any form's screen.
std::optional<lumenook_desktop::contracts::DesktopRecordListConfig> record_list_for(
    const std::vector<nlohmann::json>& forms, const std::map<std::string, nlohmann::json>& screens,
    const std::string& form_code);

}  // namespace lumenook::testing

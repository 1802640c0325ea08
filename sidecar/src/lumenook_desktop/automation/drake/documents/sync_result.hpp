#pragma once
// The wording and fields of a finished client sync, from the walk's outcome.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents::sync_result {

// `success` exactly when the walk has no error; the files that landed are carried either way.
contracts::DocumentsSyncResult build(const transfer::WalkOutcome& walk, std::vector<std::string> file_paths,
                                     std::optional<contracts::PortalAccount> attached);

}  // namespace lumenook_desktop::automation::drake::documents::sync_result

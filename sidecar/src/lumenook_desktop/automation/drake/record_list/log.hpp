#pragma once
// The record list's logger, one for all of the folder's files.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::record_list {

inline const logging::Logger log{"lumenook_desktop.automation.drake.record_list"};

}  // namespace lumenook_desktop::automation::drake::record_list

#pragma once
// The grid row flow's logger, one for all of the folder's files.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::grid {

inline const logging::Logger log{"lumenook_desktop.automation.drake.grid"};

}  // namespace lumenook_desktop::automation::drake::grid

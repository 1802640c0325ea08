#pragma once
// The surface package's logger, one for all of the folder's files.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::surface {

inline const logging::Logger log{"lumenook_desktop.automation.drake.surface"};

}  // namespace lumenook_desktop::automation::drake::surface

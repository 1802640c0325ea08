#pragma once
// The View/Print flow's logger, one for the folder's files (capture/ has its own).
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::view_print {

inline const logging::Logger log{"lumenook_desktop.automation.drake.view_print"};

}  // namespace lumenook_desktop::automation::drake::view_print

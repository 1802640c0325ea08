#pragma once
// The Form 1040 capture's logger, one for all of the folder's files.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture {

inline const logging::Logger log{"lumenook_desktop.automation.drake.view_print.capture"};

}  // namespace lumenook_desktop::automation::drake::view_print::capture

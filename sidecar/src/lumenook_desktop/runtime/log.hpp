#pragma once
// The runtime pieces' logger, one for all of the folder's files. Its lines have always been logged
// under the entry's name, which log readers filter on.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::runtime {

inline const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.app");
    return logger;
}

}  // namespace lumenook_desktop::runtime

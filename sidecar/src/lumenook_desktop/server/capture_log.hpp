#pragma once
// The frame capture's logger, one for capture.cpp and capture_screen.cpp.
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::capture {

inline const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.capture");
    return logger;
}

}  // namespace lumenook_desktop::server::capture

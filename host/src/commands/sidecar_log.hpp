#pragma once
// The sidecar commands' one logger, shared by their files (sidecar.cpp, sidecar_launch.cpp,
// sidecar_health_wait.cpp).
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::sidecar {

inline const logging::Logger log{"lumenook_desktop_lib::commands::sidecar"};

}  // namespace lumenook_desktop_lib::commands::sidecar

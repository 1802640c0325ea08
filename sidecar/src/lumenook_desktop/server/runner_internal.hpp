#pragma once
// Shared by the run worker's source files only.
#include <string>
#include <vector>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::runner::detail {

const logging::Logger& log();

std::string join(const std::vector<std::string>& parts, const std::string& separator);

// A flag as the run's log lines have always written it.
inline const char* py_bool(bool value) { return value ? "True" : "False"; }

}  // namespace lumenook_desktop::server::runner::detail

#pragma once
// Shared by the run worker's source files only.
#include <string>
#include <vector>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::runner::detail {

const logging::Logger& log();

std::string join(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace lumenook_desktop::server::runner::detail

#pragma once
// Shared by the field writer's source files: texts read from Drake's controls, compared without the
// white space around them.
#include <string>
#include <string_view>

#include <common/text.hpp>

namespace lumenook_desktop::automation::drake::fields {

// `text` without its leading and trailing white space, as a string of its own.
inline std::string trim(std::string_view text) { return std::string(lumenook::common::text::trim_white_space(text)); }

}  // namespace lumenook_desktop::automation::drake::fields

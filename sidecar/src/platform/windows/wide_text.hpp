#pragma once
// UTF-8 and the UTF-16 of the W entry points, both ways (common's, for the seams' own namespace).
#include <common/wide_text.hpp>

namespace platform::windows {

using lumenook::common::narrow;
using lumenook::common::widen;

}  // namespace platform::windows

#pragma once
// What the host's Windows backends share: UTF-8 and the UTF-16 of the W entry points both ways, and a
// failed call as a text that names the call and its error code. Never give it a secret to name.
#include <common/wide_text.hpp>
#include <common/windows_call.hpp>

namespace lumenook_desktop_lib::platform::windows {

using lumenook::common::call_failed;
using lumenook::common::last_call_failed;
using lumenook::common::narrow;
using lumenook::common::widen;

}  // namespace lumenook_desktop_lib::platform::windows

#pragma once
// The system seam on kernel32, user32, mpr, advapi32 and shell32: this process's view of the
// machine. Stateless and thread-safe; handles it answers belong to the caller, who closes them.
#include <memory>

#include "platform/sys.hpp"

namespace platform::windows {

std::unique_ptr<sys::Api> make_sys_api();

}  // namespace platform::windows

#pragma once
// Binding the sidecar to the host's life and letting it run. The process seam creates every child
// already in a group of its own that ends with the host (on Windows that is the job object with
// kill-on-close), so what is left here is letting the child go.
#include <string>

#include <tl/expected.hpp>

#include "platform/process.hpp"

namespace lumenook_desktop_lib::sidecar_job {

// Lets the held child run; a failure (the program could not start) is logged and returned.
tl::expected<void, std::string> resume(platform::ChildProcess& process);

}  // namespace lumenook_desktop_lib::sidecar_job

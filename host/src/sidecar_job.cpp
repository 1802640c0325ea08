#include "sidecar_job.hpp"

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::sidecar_job {
namespace {
const logging::Logger log{"lumenook_desktop_lib::sidecar_job::imp"};
}

tl::expected<void, std::string> resume(platform::ChildProcess& process) {
    auto resumed = process.resume();
    if (!resumed) log.warn("sidecar_job: no threads resumed for pid {}", process.pid());
    return resumed;
}

}  // namespace lumenook_desktop_lib::sidecar_job

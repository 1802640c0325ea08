#include "sidecar_program.hpp"

#include <algorithm>

namespace lumenook_desktop_lib::sidecar_program {
namespace {

// A parent starts before its child; a later process under the parent's id is another one.
bool started_by(const platform::ProcessEntry& sidecar, const platform::ProcessEntry& host) {
    if (host.pid != sidecar.parent_pid) return false;
    return !host.started || !sidecar.started || *host.started <= *sidecar.started;
}

}  // namespace

std::optional<std::filesystem::path> bundled_sidecar_path(platform::ProcessSystem& processes) {
    const auto self = processes.current_executable();
    if (!self || !self->has_parent_path()) return std::nullopt;
    return self->parent_path() / kSidecarFileName;
}

std::vector<platform::ProcessEntry> leftover_sidecars(platform::ProcessSystem& processes,
                                                      const std::filesystem::path& program) {
    auto sidecars = processes.list_user_processes(kSidecarFileName);
    std::erase_if(sidecars, [&](const platform::ProcessEntry& sidecar) { return sidecar.program != program; });
    if (sidecars.empty()) return sidecars;
    // The hosts are listed after the sidecars: a listed sidecar's host started before it, so it is
    // listed here too unless it has ended meanwhile.
    const auto hosts = processes.list_user_processes(kHostFileName);
    std::erase_if(sidecars, [&](const platform::ProcessEntry& sidecar) {
        return std::any_of(hosts.begin(), hosts.end(),
                           [&](const platform::ProcessEntry& host) { return started_by(sidecar, host); });
    });
    return sidecars;
}

}  // namespace lumenook_desktop_lib::sidecar_program

#include "sidecar_program.hpp"

namespace lumenook_desktop_lib::sidecar_program {

std::optional<std::filesystem::path> bundled_sidecar_path(platform::ProcessSystem& processes) {
    const auto self = processes.current_executable();
    if (!self || !self->has_parent_path()) return std::nullopt;
    return self->parent_path() / kSidecarFileName;
}

}  // namespace lumenook_desktop_lib::sidecar_program

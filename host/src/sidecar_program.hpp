#pragma once
// Where the sidecar program is: its file name, and the bundled copy beside the host's own executable.
// The launch starts that file; the start-up sweep ends leftovers of exactly that file. Pure; any thread.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/process.hpp"

namespace lumenook_desktop_lib::sidecar_program {

inline constexpr std::string_view kSidecarProgramName = "lumenook-sidecar";
// The program's file on this platform.
#ifdef _WIN32
inline constexpr std::string_view kSidecarFileName = "lumenook-sidecar.exe";
#else
inline constexpr std::string_view kSidecarFileName = kSidecarProgramName;
#endif

// The sidecar program beside the host's own executable.
std::optional<std::filesystem::path> bundled_sidecar_path(platform::ProcessSystem& processes);

}  // namespace lumenook_desktop_lib::sidecar_program

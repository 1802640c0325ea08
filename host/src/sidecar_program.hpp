#pragma once
// Where the sidecar program is: its file name, and the bundled copy beside the host's own executable.
// The launch starts that file; the start-up sweep ends leftovers of exactly that file, which are told
// from a live host's sidecars here. Nothing but the process system is asked; any thread.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace lumenook_desktop_lib::sidecar_program {

inline constexpr std::string_view kSidecarProgramName = "lumenook-sidecar";
// The program's file on this platform.
#ifdef _WIN32
inline constexpr std::string_view kSidecarFileName = "lumenook-sidecar.exe";
#else
inline constexpr std::string_view kSidecarFileName = kSidecarProgramName;
#endif

// The host program's file on this platform: a sidecar whose parent runs it (from any folder) has a
// live host.
#ifdef _WIN32
inline constexpr std::string_view kHostFileName = "lumenook_desktop.exe";
#else
inline constexpr std::string_view kHostFileName = "lumenook_desktop";
#endif

// The sidecar program beside the host's own executable.
std::optional<std::filesystem::path> bundled_sidecar_path(platform::ProcessSystem& processes);

// The current user's processes running `program` (resolved, as the system names a running program's
// file) whose host is gone: their parent is no running host program, or is one that started after
// them and so holds the reused id of their ended host. Where the system does not say when a process
// started, the parent id is taken at its word. The asking host is no host here (the listing leaves it
// out): it asks before it has started a sidecar.
std::vector<platform::ProcessEntry> leftover_sidecars(platform::ProcessSystem& processes,
                                                      const std::filesystem::path& program);

}  // namespace lumenook_desktop_lib::sidecar_program

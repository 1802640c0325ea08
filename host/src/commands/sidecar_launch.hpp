#pragma once
// The operating-system side of starting the sidecar: finding the program next to the host, choosing
// its log file and console capture, giving it its environment, and creating it held, placed with the
// host and then let go.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/process.hpp"
#include "sidecar_program.hpp"

namespace lumenook_desktop_lib::commands::sidecar {

using sidecar_program::bundled_sidecar_path;
using sidecar_program::kSidecarFileName;
using sidecar_program::kSidecarProgramName;

inline constexpr std::string_view kConsoleCaptureName = "lumenook-sidecar.out.log";
inline constexpr std::string_view kConsoleCapturePrevious = "lumenook-sidecar.out.log.1";
// The capture file is rotated before a launch when it is larger than this.
inline constexpr std::uintmax_t kConsoleCaptureLimit = 5'242'879;

struct SpawnedSidecar {
    std::unique_ptr<platform::ChildProcess> process;  // running, bound to the host's life
    std::string sidecar_log_path;
    std::optional<std::string> process_log_path;
};

// The host's SIDECAR_LOG_FILE when set and valid UTF-8 (an empty value included).
std::optional<std::filesystem::path> sidecar_log_file_override();
// LOCALAPPDATA/Lumenook Desktop/logs/lumenook-sidecar-<channel>.log; none without LOCALAPPDATA.
std::optional<std::filesystem::path> default_sidecar_log_path();
// The capture file beside `log_path`; none when the path has no folder.
std::optional<std::filesystem::path> sidecar_out_log_path(const std::filesystem::path& log_path);

// Finds the bundled program and launches it; fails with one of the launch sentences.
tl::expected<SpawnedSidecar, std::string> spawn_sidecar_process(platform::ProcessSystem& processes, std::uint16_t port,
                                                                 const std::string& token);
tl::expected<SpawnedSidecar, std::string> spawn_bundled_sidecar(platform::ProcessSystem& processes,
                                                                 const std::filesystem::path& sidecar_path,
                                                                 std::uint16_t port, const std::string& token);

}  // namespace lumenook_desktop_lib::commands::sidecar

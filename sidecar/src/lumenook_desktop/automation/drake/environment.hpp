#pragma once
// The run-start environment snapshot: one log line of facts about the machine that account for
// automation failures nobody can inspect afterwards (Drake's data on a mapped network drive, a remote
// or published session, a locked session or a minimised Drake, a local application data folder the
// sidecar cannot write to, where the profile puts the Desktop). The line travels with the run's other
// log lines; there is no other channel.
//
// The snapshot has five members, `drake`, `drives`, `session`, `screen` and `profile`, each the answer
// of probes that are independent of one another: a probe that fails answers "error: " followed by the
// kind of failure (the Win32 call and its error code, "error: OpenProcess 5", or an exception's text)
// in place of its value, so one failing probe hides nothing else. Without a system to ask (no Windows
// desktop, no simulated one) the snapshot is {"platform": <this platform's name>}.
//
// Only reads, except that the writability probe creates "Lumenook Desktop" under the local application
// data folder when it is missing and creates and deletes one empty file in it. Drake's window titles
// carry the client's name and SSN: they are logged masked (the client's part by its length, digits
// cut to their last four).
//
//   environment::log_snapshot(*desktop);   // the run worker, once per run, after the tally reset
//
// Threading: any thread; keeps no state.
#include <cstddef>

#include <nlohmann/json_fwd.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake::environment {

inline constexpr std::size_t IMAGE_NAME_CHARS = 1024;
inline constexpr std::size_t CONNECTION_CHARS = 1024;
inline constexpr std::size_t DESKTOP_NAME_CHARS = 256;
inline constexpr std::size_t MAX_DRAKE_WINDOWS = 5;
inline constexpr const char* PROGRAM_MANAGER_TITLE = "Program Manager";
inline constexpr const char* LOCKED_DESKTOP = "unavailable (locked or secure desktop)";
inline constexpr const char* SHELL_FOLDERS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline constexpr const char* PRODUCT_FOLDER = "Lumenook Desktop";
inline constexpr const char* WRITE_PROBE_PREFIX = ".write-probe-";

// The platform's name as the snapshot writes it without a system: "windows", "linux", "darwin".
const char* platform_name();

// The snapshot object, members in the order above. Never raises.
nlohmann::ordered_json snapshot(const DrakeDesktop& desktop);

// Logs "environment: " and the snapshot as one line of JSON at info; any failure is logged at warning
// as "environment: snapshot failed: <reason>". Never raises.
void log_snapshot(const DrakeDesktop& desktop) noexcept;

}  // namespace lumenook_desktop::automation::drake::environment

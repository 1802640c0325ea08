#pragma once
// What the sidecar's entry asks of its own process, the same way on Linux and on Windows: the path of
// its program file. (Its stop requests are common/stop_requests.hpp's.)
#include <filesystem>
#include <optional>

namespace lumenook_desktop::server::process_self {

// The running program's file; nothing when the system does not say.
std::optional<std::filesystem::path> executable_path();

}  // namespace lumenook_desktop::server::process_self

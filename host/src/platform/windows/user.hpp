#pragma once
// Who a process runs as: the security identifier of its token's user, as text ("S-1-5-21-…").
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform::windows {

// This process's user.
tl::expected<std::string, std::string> current_user_sid();
// The user of the process `pid`; none when the process cannot be asked (gone, or not ours to open).
std::optional<std::string> process_user_sid(std::uint32_t pid);

}  // namespace lumenook_desktop_lib::platform::windows
